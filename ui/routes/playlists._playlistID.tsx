// Stands in until the view exists.
export default function PlaylistView() {
  return null;
}
