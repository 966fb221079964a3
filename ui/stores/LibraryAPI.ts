// The one module through which the page changes the library and its folders, saves edited tracks and
// writes the shared library state. The scan, folder-adding and state writes are kept in
// lib/LibraryAPI (the frame's start-up and drop zone use them from there); this object gathers them
// with the rest, so callers need only this one. Nothing here refreshes the views: the callers do.
import ConfigBridge from '../lib/ConfigBridge';
import DatabaseBridge from '../lib/DatabaseBridge';
import { t } from '../lib/i18n';
import BaseLibraryAPI, { dropNestedFolders } from '../lib/LibraryAPI';
import player from '../lib/player';
import { logAndNotify, toastManager } from '../lib/toast';
import type { Track } from '../types/backend';

export { dropNestedFolders };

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
  ...BaseLibraryAPI,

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
      toastManager.add({ title: t('R8zvZh'), type: 'success' });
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
