// The views' filtered (and, in the library, sorted) lists, following the one search text of the page.
import { useMemo } from 'react';
import { foldAccents } from '../lib/foldAccents';
import { filterTracks, getSortKeys, sortTracks } from '../lib/tracks';
import { useLibraryUIStore } from '../stores/store';
import type { AlbumGroup, SortBy, SortOrder, Track } from '../types/backend';

function useFoldedSearch(): string {
  const search = useLibraryUIStore((state) => state.search);
  return useMemo(() => foldAccents(search), [search]);
}

/** Applies the filter, then the sort when both sort arguments are given. */
export function filterAndSortTracks(tracks: Track[], foldedSearch: string, sortBy?: SortBy, sortOrder?: SortOrder): Track[] {
  const filtered = filterTracks(tracks, foldedSearch);
  if (sortBy === undefined || sortOrder === undefined) return filtered;
  return sortTracks(filtered, getSortKeys(sortBy), sortOrder);
}

/**
 * The groups with their tracks filtered (and sorted when both sort arguments are given); a group keeps
 * its other fields, so its `duration` stays the whole album's; groups left empty are dropped.
 */
export function filterAndSortGroups(
  groups: AlbumGroup[],
  foldedSearch: string,
  sortBy?: SortBy,
  sortOrder?: SortOrder,
): AlbumGroup[] {
  const result: AlbumGroup[] = [];
  for (const group of groups) {
    const tracks = filterAndSortTracks(group.tracks, foldedSearch, sortBy, sortOrder);
    if (tracks.length > 0) result.push({ ...group, tracks });
  }
  return result;
}

export function useFilteredTracks(tracks: Track[], sortBy?: SortBy, sortOrder?: SortOrder): Track[] {
  const foldedSearch = useFoldedSearch();
  return useMemo(() => filterAndSortTracks(tracks, foldedSearch, sortBy, sortOrder), [tracks, foldedSearch, sortBy, sortOrder]);
}

export function useFilteredTracksGroups(groups: AlbumGroup[], sortBy?: SortBy, sortOrder?: SortOrder): AlbumGroup[] {
  const foldedSearch = useFoldedSearch();
  return useMemo(() => filterAndSortGroups(groups, foldedSearch, sortBy, sortOrder), [groups, foldedSearch, sortBy, sortOrder]);
}
