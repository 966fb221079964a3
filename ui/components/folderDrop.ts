// What a drop of files and folders on the window does: the folders among them join the library and
// are scanned; anything else is counted and ignored.
import LibraryAPI from '../stores/LibraryAPI';
import { t } from '../lib/i18n';
import * as logger from '../lib/logger';
import { errorMessage, toastManager } from '../lib/toast';
import { lstat } from '../shell/fs';

export async function addDroppedFolders(paths: readonly string[], refresh: () => Promise<void>): Promise<void> {
  let statuses;
  try {
    statuses = await Promise.all(paths.map((path) => lstat(path)));
  } catch (err) {
    // a path that cannot be examined abandons the whole drop: nothing half-added
    logger.error(`Dropped items could not be examined: ${errorMessage(err)}`);
    return;
  }
  const folders = paths.filter((_, i) => statuses[i]!.isDirectory);

  const skipped = paths.length - folders.length;
  if (skipped > 0) {
    toastManager.add({
      title: t({
        id: '2b4_El',
        message: '{skippedItemsCount, plural, one {# invalid item ignored} other {# invalid items ignored}}',
        values: { skippedItemsCount: skipped },
      }),
      type: 'warning',
    });
  }
  if (folders.length === 0) return;

  // a failure to save the folders was reported by LibraryAPI: no success toast, no scan
  if (!(await LibraryAPI.addLibraryFolders(folders))) return;
  toastManager.add({
    title: t({
      id: 'u0aBAt',
      message: '{0, plural, one {# folder added to the library} other {# folders added to the library}}',
      values: { 0: folders.length },
    }),
    type: 'success',
  });
  await LibraryAPI.scan(false);
  await refresh();
}
