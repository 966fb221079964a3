// Stands in until the view exists.
export default function SettingsLibraryView() {
  return null;
}
