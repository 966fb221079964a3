// Playlists kept in memory, with the playlist commands answering as the library does.
import type { Playlist } from '../types/backend';
import { CommandError, type Answer } from './fakeChannel';

export function playlistStore(initial: Playlist[]) {
  const playlists = new Map(initial.map((p) => [p.id, { ...p }]));
  let created = 0;
  const find = (id: unknown) => {
    const playlist = playlists.get(id as string);
    if (!playlist) throw new CommandError('Playlist not found');
    return playlist;
  };
  const answers: Record<string, Answer> = {
    'plugin:database|get_all_playlists': () =>
      [...playlists.values()].sort((x, y) => x.name.toLowerCase().localeCompare(y.name.toLowerCase())),
    'plugin:database|get_playlist': ({ id }) => find(id),
    'plugin:database|create_playlist': ({ name, ids }) => {
      const playlist = { id: `new-${++created}`, name: name as string, tracks: ids as string[], import_path: null };
      playlists.set(playlist.id, playlist);
      return playlist;
    },
    'plugin:database|rename_playlist': ({ id, name }) => Object.assign(find(id), { name: name as string }),
    'plugin:database|set_playlist_tracks': ({ id, tracks }) => Object.assign(find(id), { tracks: tracks as string[] }),
    'plugin:database|delete_playlist': ({ id }) => {
      find(id);
      playlists.delete(id as string);
      return null;
    },
  };
  return { playlists, answers };
}
