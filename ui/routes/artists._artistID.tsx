// Stands in until the view exists.
export default function ArtistView() {
  return null;
}
