// Route /settings/audio: the playback rate and following the playing track.
import { useLingui } from '@lingui/react';
import { useSuspenseQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { SettingCheckbox, SettingsInput, SettingsSection } from '../components/SettingCheckbox';
import { useInvalidateCallback } from '../hooks/useInvalidate';
import { useRefreshAfter } from '../hooks/useRefreshAfter';
import player from '../lib/player';
import { configQuery } from '../lib/queries';
import SettingsAPI from '../lib/SettingsAPI';

const setRate = (text: string) => player.setPlaybackRate(Number.parseFloat(text));

export default function SettingsAudioView() {
  const { i18n } = useLingui();
  const { data: config } = useSuspenseQuery(configQuery);
  // While the field is edited it shows what is typed: a rate on its way ("0" of "0.7") is stored as no
  // rate at once, and showing that would empty the field under the user's fingers. Leaving the field
  // shows the stored rate again.
  const [draft, setDraft] = useState<string | null>(null);
  const changeRate = useRefreshAfter(setRate);
  const toggleFollow = useInvalidateCallback(SettingsAPI.toggleFollowPlayingTrack);

  const stored = config.audio_playback_rate === null ? '' : String(config.audio_playback_rate);

  return (
    <div>
      <SettingsSection>
        <SettingsInput
          label={i18n._({ id: 'W7OEzk', message: 'Playback rate' })}
          description={i18n._({
            id: '-Mzc3K',
            message: 'Increase the playback rate: a value of 2 will play your music at a 2x speed',
          })}
          type="number"
          min="0.5"
          max="5"
          step="0.1"
          value={draft ?? stored}
          onChange={(event) => {
            const text = event.currentTarget.value;
            setDraft(text);
            void changeRate(text);
          }}
          onBlur={() => setDraft(null)}
        />
      </SettingsSection>
      <SettingsSection>
        <SettingCheckbox
          title={i18n._({ id: 'M-DJSc', message: 'Follow playing track' })}
          description={i18n._({
            id: 'nosoZq',
            message: 'Automatically follow the currently playing track (only when the app is not focused)',
          })}
          value={config.audio_follow_playing_track}
          onChange={(checked) => void toggleFollow(checked)}
        />
      </SettingsSection>
    </div>
  );
}
