// Stands in until the view exists.
export default function CompilationsView() {
  return null;
}
