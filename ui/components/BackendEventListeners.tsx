// Listeners for the events the back end sends unasked: transport events and opened files for the
// player, and the scan progress for the footer.
import { useEffect } from 'react';
import { usePlayer } from '../hooks/usePlayerState';
import LibraryAPI from '../stores/LibraryAPI';
import { listen, type EventTarget, type UnlistenFn } from '../shell/event';
import type { ScanProgress, Track } from '../types/backend';

export type EventHandlers = Record<string, (payload: unknown) => void>;

/**
 * Registers one listener per event while mounted (again when `deps` change). On unmount it waits for
 * every registration to complete, then removes them all. A failed registration is not reported.
 */
export function useBackendEvents(handlers: EventHandlers, target: EventTarget, deps: readonly unknown[]): void {
  useEffect(() => {
    const registrations = Object.entries(handlers).map(([event, handler]) =>
      listen<unknown>(event, (e) => handler(e.payload), { target }).catch((): UnlistenFn | null => null),
    );
    return () => {
      void Promise.all(registrations).then((unlisteners) => unlisteners.forEach((unlisten) => unlisten?.()));
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, deps);
}

const ANY: EventTarget = { kind: 'Any' };

export function PlaybackEventsListener() {
  const player = usePlayer();
  useBackendEvents(
    {
      // failures of these are not reported: nobody asked in the page
      PlaybackPlay: () => void player.play().catch(() => undefined),
      PlaybackPause: () => player.pause(),
      PlaybackPlayPause: () => void player.playPause(),
      PlaybackPrevious: () => void player.previous().catch(() => undefined),
      PlaybackNext: () => void player.next().catch(() => undefined),
      PlaybackStop: () => player.stop(),
      PlaybackStart: (payload) => {
        const tracks = payload as Track[] | null;
        if (!Array.isArray(tracks) || tracks.length === 0) return;
        void player.start(tracks, tracks[0]!.id, { type: 'library' });
      },
    },
    ANY,
    [player],
  );
  return null;
}

export function ScanProgressListener() {
  useBackendEvents(
    {
      LibraryScanProgress: (payload) => {
        const progress = payload as ScanProgress;
        LibraryAPI.setRefresh(progress.current, progress.total);
      },
    },
    ANY,
    [],
  );
  return null;
}
