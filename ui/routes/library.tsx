// Stands in until the view exists.
export default function LibraryView() {
  return null;
}
