// The footer's count and length of the list a view shows.
import { useEffect } from 'react';
import LibraryAPI from '../stores/LibraryAPI';
import type { TracksStatus } from '../stores/store';
import type { AlbumGroup, Track } from '../types/backend';

function isTrackList(list: Track[] | AlbumGroup[]): list is Track[] {
  const first = list[0];
  return first === undefined || 'id' in first;
}

/** Count and summed duration of a list of tracks, or of album groups' tracks. */
export function computeTracksStatus(list: Track[] | AlbumGroup[]): TracksStatus {
  const tracks = isTrackList(list) ? list : list.flatMap((group) => group.tracks);
  let duration = 0;
  for (const track of tracks) duration += track.duration;
  return { count: tracks.length, duration };
}

/**
 * Keeps `LibraryUIState.tracksStatus` equal to the status of `list` while the calling view is shown, and
 * clears it when the view goes away. A new status object is published only when the count or the
 * duration changed, so the footer is not redrawn for every new list.
 */
export function useTracksStatus(list: Track[] | AlbumGroup[]): void {
  const { count, duration } = computeTracksStatus(list);

  useEffect(() => {
    LibraryAPI.setTracksStatus({ count, duration });
  }, [count, duration]);

  useEffect(() => () => LibraryAPI.setTracksStatus(null), []);
}
