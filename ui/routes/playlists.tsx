import { Outlet } from '@tanstack/react-router';

// Stands in until the section's view exists; shows the child route.
export default function PlaylistsView() {
  return <Outlet />;
}
