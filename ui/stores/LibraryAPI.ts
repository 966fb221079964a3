// The one module through which the page changes the library and its folders, saves edited tracks and
// writes the shared library state. It holds no state of its own, and never refreshes the views: the
// callers do (whoever starts a scan refreshes once it has settled).
import ConfigBridge from '../lib/ConfigBridge';
import DatabaseBridge from '../lib/DatabaseBridge';
import { t } from '../lib/i18n';
import player from '../lib/player';
import { logAndNotify, toastManager } from '../lib/toast';
import type { Track } from '../types/backend';
import { useLibraryUIStore, type TracksStatus } from './store';

const RESULT_TOAST_TIMEOUT = 5000;

/** Keeps only top-level folders: drops those inside another listed folder, and repeats (first kept). */
export function dropNestedFolders(folders: readonly string[]): string[] {
  const inside = (child: string, parent: string) =>
    child !== parent && (parent.endsWith('/') ? child.startsWith(parent) : child.startsWith(`${parent}/`));
  const seen = new Set<string>();
  const result: string[] = [];
  for (const folder of folders) {
    if (seen.has(folder)) continue;
    if (folders.some((other) => inside(folder, other))) continue;
    seen.add(folder);
    result.push(folder);
  }
  return result;
}

/** The editable part of a track, as the track edit form holds it. */
export type TrackEditFields = Pick<
  Track,
  | 'title'
  | 'album'
  | 'album_artist'
  | 'artists'
  | 'genres'
  | 'year'
  | 'track_no'
  | 'track_of'
  | 'disk_no'
  | 'disk_of'
  | 'is_compilation'
>;

export const TRACK_EDIT_KEYS = [
  'title',
  'album',
  'album_artist',
  'artists',
  'genres',
  'year',
  'track_no',
  'track_of',
  'disk_no',
  'disk_of',
  'is_compilation',
] as const satisfies readonly (keyof TrackEditFields)[];

export const TRACK_UPDATE_FAILURE_CONTEXT = 'Something wrong happened when updating the track';

const LibraryAPI = {
  search(text: string): void {
    useLibraryUIStore.setState({ search: text });
  },

  setRefresh(current: number, total: number): void {
    useLibraryUIStore.setState({ refresh: { current, total } });
  },

  setTracksStatus(status?: TracksStatus | null): void {
    useLibraryUIStore.setState({ tracksStatus: status ?? null });
  },

  /** Scans the library folders and reports the counts. Always resolves; the flag is reset in every case. */
  async scan(refresh = false): Promise<void> {
    useLibraryUIStore.setState({ refreshing: true });
    try {
      const folders = await ConfigBridge.get('library_folders');
      const result = await DatabaseBridge.importTracks(folders, refresh);
      if (result.track_count > 0) {
        toastManager.add({
          title: refresh
            ? t({ id: 'xthCpf', message: '{0} track(s) were refreshed.', values: { 0: result.track_count } })
            : t({ id: '1tmJIu', message: '{0} track(s) were added to the library.', values: { 0: result.track_count } }),
          type: 'success',
          timeout: RESULT_TOAST_TIMEOUT,
        });
      }
      if (result.playlist_count > 0) {
        toastManager.add({
          title: t({
            id: 'nhfz3a',
            message: '{0} playlist(s) were added to the library.',
            values: { 0: result.playlist_count },
          }),
          type: 'success',
          timeout: RESULT_TOAST_TIMEOUT,
        });
      }
    } catch (err) {
      logAndNotify(err);
    } finally {
      useLibraryUIStore.setState({ refreshing: false, refresh: { current: 0, total: 0 } });
    }
  },

  /**
   * Merges folders into `library_folders` (de-nested, sorted by plain text order). Always resolves:
   * true when the list was saved, false when a failure was reported.
   */
  async addLibraryFolders(folders: readonly string[]): Promise<boolean> {
    try {
      // merged inside the queued write, so two overlapping additions keep each other's folders
      return await ConfigBridge.trySet((current) => ({
        library_folders: dropNestedFolders([...current.library_folders, ...folders]).sort((a, b) =>
          a < b ? -1 : a > b ? 1 : 0,
        ),
      }));
    } catch (err) {
      logAndNotify(err);
      return false;
    }
  },

  /**
   * Removes every entry equal to `folder` from `library_folders`; writes nothing when it is not listed.
   * A failure to read the settings is passed on; a failed write is reported by `ConfigBridge`.
   */
  async removeLibraryFolder(folder: string): Promise<void> {
    const folders = await ConfigBridge.get('library_folders');
    if (!folders.includes(folder)) return;
    // filtered again inside the queued write, so an overlapping addition is not undone
    await ConfigBridge.trySet((current) => ({
      library_folders: current.library_folders.filter((entry) => entry !== folder),
    }));
  },

  /** Deletes tracks from the library; a failure is passed on (the caller asked and reports). */
  async removeTracks(ids: string[]): Promise<void> {
    await DatabaseBridge.removeTracks(ids);
  },

  /** Stops playback, empties the library and its folder list. Always resolves. */
  async reset(): Promise<void> {
    player.stop();
    try {
      await DatabaseBridge.reset();
      // a failed write is reported by ConfigBridge itself; the library is empty either way
      await ConfigBridge.set('library_folders', []);
      toastManager.add({ title: t({ id: 'R8zvZh', message: 'Library was reset' }), type: 'success' });
    } catch (err) {
      logAndNotify(err);
    }
  },

  /**
   * Lays the edited fields over the stored track and saves the whole record (id, path and duration
   * stay the stored ones). Always resolves; a failure is reported here.
   */
  async updateTrackMetadata(id: string, fields: Partial<TrackEditFields>): Promise<void> {
    try {
      const [stored] = await DatabaseBridge.getTracks([id]);
      if (!stored) throw new Error('No track found while trying to update track metadata');
      const merged: Record<string, unknown> = { ...stored };
      for (const key of TRACK_EDIT_KEYS) {
        if (fields[key] !== undefined) merged[key] = fields[key];
      }
      await DatabaseBridge.updateTrack(merged as Track);
    } catch (err) {
      logAndNotify(err, TRACK_UPDATE_FAILURE_CONTEXT);
    }
  },
};

export default LibraryAPI;
