// The navigation keys that the native menu's items also carry, the key that adds a music folder, and
// the window-scoped menu events that run the same actions.
import { useNavigate } from '@tanstack/react-router';
import { useCallback } from 'react';
import { useInvalidate } from '../hooks/useInvalidate';
import { usePlayerState } from '../hooks/usePlayerState';
import LibraryAPI from '../stores/LibraryAPI';
import { goToQueueOrigin } from '../lib/playerNavigation';
import { open } from '../shell/dialog';
import { MAIN_WINDOW } from '../shell/window';
import { useBackendEvents } from './BackendEventListeners';
import KeyBinding from './widgets/KeyBinding';

/** The folder picker's title: a fixed text, the same in every interface language. */
export const ADD_FOLDER_PICKER_TITLE = '选择音乐文件夹';

/** Adds folders to the library, scans it and refreshes the views; each step reports its own failures. */
export async function addFoldersAndScan(folders: string[], invalidate: () => Promise<void>): Promise<void> {
  // A failed save was already reported; scanning then would only suggest the folders were added.
  if (!(await LibraryAPI.addLibraryFolders(folders))) return;
  await LibraryAPI.scan();
  await invalidate();
}

export default function GlobalShortcuts() {
  const navigate = useNavigate();
  const invalidate = useInvalidate();
  const queueOrigin = usePlayerState((state) => state.queueOrigin);
  const isMacOS = window.__PELLORY_PLATFORM === 'macos';

  const jumpToPlayingTrack = useCallback(() => goToQueueOrigin(queueOrigin, navigate), [queueOrigin, navigate]);

  useBackendEvents(
    {
      GoToLibrary: () => void navigate({ to: '/library' }),
      GoToPlaylists: () => void navigate({ to: '/playlists' }),
      GoToSettings: () => void navigate({ to: '/settings/library' }),
      JumpToPlayingTrack: jumpToPlayingTrack,
      AddLibraryFolders: (payload) => {
        if (!Array.isArray(payload) || payload.length === 0) return;
        void addFoldersAndScan(payload as string[], invalidate);
      },
    },
    { kind: 'WebviewWindow', label: MAIN_WINDOW },
    [navigate, invalidate, jumpToPlayingTrack],
  );

  const onKey = useCallback(
    (event: KeyboardEvent) => {
      if (!event.ctrlKey) return;
      switch (event.key) {
        case 'l':
          void navigate({ to: '/library' });
          break;
        case 'p':
          void navigate({ to: '/playlists' });
          break;
        case ',':
          void navigate({ to: '/settings/library' });
          break;
        case 't':
          jumpToPlayingTrack();
          break;
        case 'o':
          event.preventDefault();
          open({ directory: true, multiple: false, title: ADD_FOLDER_PICKER_TITLE })
            .then((chosen) => {
              if (typeof chosen !== 'string') return undefined;
              return addFoldersAndScan([chosen], invalidate);
            })
            .catch(() => {
              // a failure of the picker itself is not reported
            });
          break;
        default:
          break;
      }
    },
    [navigate, invalidate, jumpToPlayingTrack],
  );

  if (isMacOS) return null;
  return <KeyBinding onKey={onKey} preventInputConflict />;
}
