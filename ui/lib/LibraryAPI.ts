// The one module that changes the library and its folders, and writes the shared library state.
// It never refreshes the views: whoever starts a scan refreshes once it has settled.
import { useLibraryUIStore, type TracksStatus } from '../stores/store';
import ConfigBridge from './ConfigBridge';
import DatabaseBridge from './DatabaseBridge';
import { t } from './i18n';
import { logAndNotify, toastManager } from './toast';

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
          title: t(refresh ? 'xthCpf' : '1tmJIu', { 0: result.track_count }),
          type: 'success',
          timeout: RESULT_TOAST_TIMEOUT,
        });
      }
      if (result.playlist_count > 0) {
        toastManager.add({
          title: t('nhfz3a', { 0: result.playlist_count }),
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
};

export default LibraryAPI;
