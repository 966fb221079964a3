// Stands in until the view exists.
export default function TrackEditView() {
  return null;
}
