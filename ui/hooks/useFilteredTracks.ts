// The views' filtered (and, in the library, sorted) lists, following the one search text of the page.
import { useEffect, useMemo } from 'react';
import { foldAccents } from '../lib/foldAccents';
import { filterTracks, getSortKeys, prepareSearch, sortTracks } from '../lib/tracks';
import { useLibraryUIStore } from '../stores/store';
import type { AlbumGroup, SortBy, SortOrder, Track } from '../types/backend';

function useFoldedSearch(): string {
  const search = useLibraryUIStore((state) => state.search);
  return useMemo(() => foldAccents(search), [search]);
}

/** The sorted copy when both sort arguments are given, else the list itself. */
function sortedTracks(tracks: Track[], sortBy?: SortBy, sortOrder?: SortOrder): Track[] {
  if (sortBy === undefined || sortOrder === undefined) return tracks;
  return sortTracks(tracks, getSortKeys(sortBy), sortOrder);
}

export function useFilteredTracks(tracks: Track[], sortBy?: SortBy, sortOrder?: SortOrder): Track[] {
  const foldedSearch = useFoldedSearch();
  // two steps, so a keystroke filters the kept sorted list and a sort change leaves the search alone
  const sorted = useMemo(() => sortedTracks(tracks, sortBy, sortOrder), [tracks, sortBy, sortOrder]);
  usePreparedSearch(sorted);
  return useMemo(() => filterTracks(sorted, foldedSearch), [sorted, foldedSearch]);
}

// A list's search text is built soon after the list is shown, not on the first keystroke; a search
// typed before that builds it then.
const PREPARE_DELAY_MS = 100;

function usePreparedSearch(tracks: Track[]): void {
  useEffect(() => {
    const timer = setTimeout(() => prepareSearch(tracks), PREPARE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [tracks]);
}

/**
 * The groups with their tracks filtered; a group keeps its other fields, so its `duration` stays the
 * whole album's; groups left empty are dropped.
 */
export function useFilteredTracksGroups(groups: AlbumGroup[]): AlbumGroup[] {
  const foldedSearch = useFoldedSearch();
  return useMemo(() => {
    const result: AlbumGroup[] = [];
    for (const group of groups) {
      const tracks = filterTracks(group.tracks, foldedSearch);
      if (tracks.length > 0) result.push({ ...group, tracks });
    }
    return result;
  }, [groups, foldedSearch]);
}
