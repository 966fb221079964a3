// The window's playback keys: Space plays or pauses, the arrows seek by 10 s, Alt shows or hides the
// menu bar.
import { useCallback } from 'react';
import { usePlayer } from '../hooks/usePlayerState';
import AppAPI from '../lib/AppAPI';
import ConfigBridge from '../lib/ConfigBridge';
import KeyBinding from './widgets/KeyBinding';

export const SEEK_STEP = 10;

export default function PlaybackKeys() {
  const player = usePlayer();
  const onKey = useCallback(
    (event: KeyboardEvent) => {
      // a focused control inside the page took the key for itself (a playlist row picked up by Space
      // for a keyboard drag, the keys of that drag): one key, one action
      if (event.defaultPrevented) return;
      switch (event.key) {
        case ' ':
          event.preventDefault();
          event.stopPropagation();
          void player.playPause();
          break;
        case 'ArrowLeft':
        case 'ArrowRight':
          event.preventDefault();
          event.stopPropagation();
          player.setCurrentTime(player.getCurrentTime() + (event.key === 'ArrowLeft' ? -SEEK_STEP : SEEK_STEP));
          break;
        case 'Alt':
          ConfigBridge.get('menu_bar_visible')
            .then((visible) => (visible ? AppAPI.hideMenu() : AppAPI.showMenu()))
            .catch(() => {
              // the menu bar simply stays as it is
            });
          break;
        default:
          break;
      }
    },
    [player],
  );
  return <KeyBinding onKey={onKey} preventInputConflict />;
}
