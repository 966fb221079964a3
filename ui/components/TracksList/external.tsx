// What the track lists take from the player, the library actions and the playlists, gathered in one
// place so each can be pointed at its owner's module.
import { useFormattedDuration, formatDuration } from '../../hooks/useFormattedDuration';
import Cover from '../Cover';
import PlayingIndicator from '../PlayingIndicator';
import { useCurrentTrack } from '../../hooks/usePlayerState';
import player from '../../lib/player';
import type { QueueOrigin } from '../../lib/playQueue';
import { logAndNotify } from '../../lib/toast';
import LibraryAPI from '../../stores/LibraryAPI';
import PlaylistsAPI from '../../stores/PlaylistsAPI';
import type { Track } from '../../types/backend';

// ---- player ------------------------------------------------------------------------------------

export type { QueueOrigin };

export const playback = {
  start(tracks: readonly Track[], trackID: string, origin: QueueOrigin): void {
    player.start(tracks, trackID, origin).catch((err) => logAndNotify(err));
  },
  addToQueue(tracks: readonly Track[]): void {
    player.addToQueue(tracks);
  },
  addNextInQueue(tracks: readonly Track[]): void {
    player.addNextInQueue(tracks);
  },
  getQueueOrigin(): QueueOrigin | null {
    return player.getQueueOrigin();
  },
};

/** The id of the player's current track, or null. */
export function useCurrentTrackId(): string | null {
  return useCurrentTrack()?.id ?? null;
}

// ---- library and playlists ----------------------------------------------------------------------

/** The page's one search text becomes `value`. */
export function setSearch(value: string): void {
  LibraryAPI.search(value);
}

/** Deletes the tracks from the library; a failure is passed on. */
export function removeTracks(ids: string[]): Promise<void> {
  return LibraryAPI.removeTracks(ids);
}

/** Creates a playlist holding `ids`; reports its own failure. */
export async function createPlaylist(name: string, ids: string[]): Promise<void> {
  await PlaylistsAPI.create(name, ids);
}

/**
 * Appends `ids` to a playlist through the page's one queue of playlist writes, so that it cannot
 * overlap another edit of the same playlist; reports its own failure. Yields whether the tracks were added.
 */
export function addTracksToPlaylist(playlistID: string, ids: string[]): Promise<boolean> {
  return PlaylistsAPI.addTracks(playlistID, ids);
}

// ---- durations, covers and the playing indicator -----------------------------------------------------

export { formatDuration, useFormattedDuration };

export { Cover, PlayingIndicator };
