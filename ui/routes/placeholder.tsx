import { Trans } from '@lingui/react';
import { useLocation } from '@tanstack/react-router';

/** A section whose view is not there yet: its title and path. */
export default function Placeholder() {
  const { pathname } = useLocation();
  const titles: Record<string, string> = {
    '/library': 'exYcTF',
    '/artists': 'R_7J0Z',
    '/playlists': 'fI-mNw',
    '/settings': 'Tz0i8g',
  };
  const id = titles[pathname];
  return <h1>{id ? <Trans id={id} /> : pathname}</h1>;
}
