// Everything the page does to playlists. Each operation reports its own failure (log line and danger
// toast) and then resolves normally, `null` where it yields a value (`addTracks` yields whether it
// added); none refreshes: the caller does.
import DatabaseBridge from '../lib/DatabaseBridge';
import { t } from '../lib/i18n';
import player from '../lib/player';
import { createSerialQueue } from '../lib/serialQueue';
import { logAndNotify, toastManager } from '../lib/toast';
import type { Playlist, Track } from '../types/backend';

// An edit reads the stored list and writes the whole list back: running the page's playlist writes one
// after another keeps two overlapping edits (two additions, an addition and a removal) from losing
// each other's changes.
const writes = createSerialQueue();

async function reported<T>(operation: () => Promise<T>): Promise<T | null> {
  try {
    return await operation();
  } catch (err) {
    logAndNotify(err);
    return null;
  }
}

/**
 * The stored list after a reorder of the tracks a view shows (each library track once, at its first
 * occurrence). Entries the view does not show (repeats, ids the library does not hold) keep their
 * places; the shown entries' places take the new order. An id no longer stored is not brought back.
 */
export function reorderedPlaylistTracks(stored: readonly string[], newOrder: readonly string[]): string[] {
  const storedIds = new Set(stored);
  const seenInOrder = new Set<string>();
  const order = newOrder.filter((id) => {
    if (!storedIds.has(id) || seenInOrder.has(id)) return false;
    seenInOrder.add(id);
    return true;
  });
  const result = [...stored];
  const placed = new Set<string>();
  let next = 0;
  for (let i = 0; i < result.length; i += 1) {
    const id = result[i]!;
    if (!seenInOrder.has(id) || placed.has(id)) continue;
    placed.add(id);
    result[i] = order[next]!;
    next += 1;
  }
  return result;
}

const PlaylistsAPI = {
  /** Plays a playlist from its first track; the queue remembers the playlist as its origin. */
  async play(playlistID: string): Promise<void> {
    await reported(async () => {
      const playlist = await DatabaseBridge.getPlaylist(playlistID);
      const tracks = await DatabaseBridge.getTracks(playlist.tracks);
      await player.start(tracks, null, { type: 'playlist', playlistID });
    });
  },

  /** Creates a playlist holding `ids`, with a success toast. Yields it, or null after a failure. */
  async create(name: string, ids: string[] = []): Promise<Playlist | null> {
    return reported(async () => {
      const playlist = await writes(() => DatabaseBridge.createPlaylist(name, ids));
      toastManager.add({
        title: t({ id: 'gcguP-', message: 'The playlist "{name}" was created', values: { name } }),
        type: 'success',
      });
      return playlist;
    });
  },

  async rename(playlistID: string, name: string): Promise<void> {
    await reported(() => writes(() => DatabaseBridge.renamePlaylist(playlistID, name)));
  },

  async remove(playlistID: string): Promise<void> {
    await reported(() => writes(() => DatabaseBridge.deletePlaylist(playlistID)));
  },

  /**
   * Appends `ids`, also those already in the playlist. Yields whether they were added, so that a
   * caller can confirm a real addition (the failure itself is already reported).
   */
  async addTracks(playlistID: string, ids: string[]): Promise<boolean> {
    const added = await reported(() =>
      writes(async () => {
        const playlist = await DatabaseBridge.getPlaylist(playlistID);
        await DatabaseBridge.setPlaylistTracks(playlistID, [...playlist.tracks, ...ids]);
        return true;
      }),
    );
    return added === true;
  },

  /** Removes every occurrence of each of `ids`; the other entries keep their order. */
  async removeTracks(playlistID: string, ids: string[]): Promise<void> {
    const removed = new Set(ids);
    await reported(() =>
      writes(async () => {
        const playlist = await DatabaseBridge.getPlaylist(playlistID);
        await DatabaseBridge.setPlaylistTracks(
          playlistID,
          playlist.tracks.filter((id) => !removed.has(id)),
        );
      }),
    );
  },

  /** Stores the order of the shown tracks; entries the view does not show stay (see `reorderedPlaylistTracks`). */
  async reorderTracks(playlistID: string, tracks: readonly Track[]): Promise<void> {
    await reported(() =>
      writes(async () => {
        const playlist = await DatabaseBridge.getPlaylist(playlistID);
        const order = reorderedPlaylistTracks(
          playlist.tracks,
          tracks.map((track) => track.id),
        );
        await DatabaseBridge.setPlaylistTracks(playlistID, order);
      }),
    );
  },

  /** Creates "Copy of <name>" with the very same list, repeats and unknown ids included; no toast. */
  async duplicate(playlistID: string): Promise<void> {
    await reported(() =>
      writes(async () => {
        const playlist = await DatabaseBridge.getPlaylist(playlistID);
        await DatabaseBridge.createPlaylist(`Copy of ${playlist.name}`, playlist.tracks);
      }),
    );
  },
};

export default PlaylistsAPI;
