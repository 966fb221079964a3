// Views follow the player through these hooks. The player comes from `PlayerContext`, which is the
// page's one player unless a test puts another in place.
import { createContext, useCallback, useContext, useEffect, useState, useSyncExternalStore } from 'react';
import defaultPlayer, { type Player, type PlayerState } from '../lib/player';
import type { Track } from '../types/backend';

export const PlayerContext = createContext<Player>(defaultPlayer);

export function usePlayer(): Player {
  return useContext(PlayerContext);
}

/**
 * The value `selector` picks from the player's state; the view redraws when it changes by identity.
 * The selector must pick, not build: the same snapshot must give the same value.
 */
export function usePlayerState<T>(selector: (state: PlayerState) => T): T {
  const player = usePlayer();
  // one subscription per view and player, not one per render
  const subscribe = useCallback(
    (onChange: () => void) => {
      player.on('stateChange', onChange);
      return () => player.off('stateChange', onChange);
    },
    [player],
  );
  return useSyncExternalStore(subscribe, () => selector(player.getState()));
}

function currentTrackOf(state: PlayerState): Track | null {
  if (state.queue.length === 0 || state.queueCursor === null) return null;
  return state.queue[state.queueCursor] ?? null;
}

/** The queue's entry at the cursor, or null. */
export function useCurrentTrack(): Track | null {
  return usePlayerState(currentTrackOf);
}

/** The playback time in seconds, following every `timeupdate` of the player and every new track. */
export function useCurrentTime(): number {
  const player = usePlayer();
  const [time, setTime] = useState(() => player.getCurrentTime());
  useEffect(() => {
    const readTime = () => setTime(player.getCurrentTime());
    readTime();
    player.on('timeupdate', setTime);
    // WebKit puts a new source at 0 without the "timeupdate" the media rules call for: until the new
    // track plays, the time shown would stay the previous track's (its end, after it ended)
    player.on('trackChange', readTime);
    return () => {
      player.off('timeupdate', setTime);
      player.off('trackChange', readTime);
    };
  }, [player]);
  return time;
}
