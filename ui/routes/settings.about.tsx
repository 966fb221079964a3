// Stands in until the view exists.
export default function SettingsAboutView() {
  return null;
}
