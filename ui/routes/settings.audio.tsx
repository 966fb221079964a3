// Stands in until the view exists.
export default function SettingsAudioView() {
  return null;
}
