// Stands in until the view exists.
export default function SettingsUiView() {
  return null;
}
