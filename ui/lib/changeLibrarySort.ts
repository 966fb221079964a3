import type { QueryClient } from '@tanstack/react-query';
import type { Config, SortBy, SortOrder } from '../types/backend';
import ConfigBridge from './ConfigBridge';
import { CONFIG_KEY, queryClient as pageQueryClient } from './queries';

/** The order a header press gives: the sorted column flips, any other column sorts ascending. */
export function nextSortOrder(config: Pick<Config, 'library_sort_by' | 'library_sort_order'>, sortBy: SortBy): SortOrder {
  return sortBy === config.library_sort_by && config.library_sort_order === 'Asc' ? 'Dsc' : 'Asc';
}

/**
 * A sortable column header was pressed: the cached settings take the new sort at once (the list
 * re-sorts from the cache), then both keys are written. The cache is neither refetched after the write
 * nor restored after a failure; `ConfigBridge.multiSet` reports a failed write. Never fails.
 */
export async function changeLibrarySort(sortBy: SortBy, queryClient: QueryClient = pageQueryClient): Promise<void> {
  await queryClient.cancelQueries({ queryKey: CONFIG_KEY });
  const current = queryClient.getQueryData<Config>(CONFIG_KEY);
  if (current === undefined) return;
  const sortOrder = nextSortOrder(current, sortBy);
  queryClient.setQueryData<Config>(CONFIG_KEY, { ...current, library_sort_by: sortBy, library_sort_order: sortOrder });
  try {
    await ConfigBridge.multiSet({ library_sort_by: sortBy, library_sort_order: sortOrder });
  } catch {
    // a failed read before the write is not reported; the list keeps the new order until a refresh
  }
}
