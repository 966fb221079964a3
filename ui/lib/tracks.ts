// Filtering and sorting of track lists: the derived texts the search and the sort read, the filter,
// the sort keys of each order and the sort itself.
import type { SortBy, SortOrder, Track } from '../types/backend';
import { foldAccents } from './foldAccents';

/** A track's texts as the search and the sort see them: lower-cased, then accent-folded. */
export type DerivedTexts = {
  artists: string;
  album: string;
  genres: string;
  title: string;
};

// Tracks are immutable records from the query cache: their texts are folded once per object, so a new
// search only costs the substring tests.
const derivedCache = new WeakMap<Track, DerivedTexts>();

function fold(field: string): string {
  return foldAccents(field.toLowerCase());
}

export function derivedTexts(track: Track): DerivedTexts {
  let texts = derivedCache.get(track);
  if (texts === undefined) {
    texts = {
      artists: fold(track.artists.join(',')),
      album: fold(track.album),
      genres: fold(track.genres.join(',')),
      title: fold(track.title),
    };
    derivedCache.set(track, texts);
  }
  return texts;
}

/**
 * The tracks whose artists, album, genres or title contain the folded search text, in their order.
 * An empty search gives the list itself.
 */
export function filterTracks(tracks: Track[], foldedSearch: string): Track[] {
  if (foldedSearch === '') return tracks;
  return tracks.filter((track) => {
    const texts = derivedTexts(track);
    return (
      texts.artists.includes(foldedSearch) ||
      texts.album.includes(foldedSearch) ||
      texts.genres.includes(foldedSearch) ||
      texts.title.includes(foldedSearch)
    );
  });
}

export type SortKey = 'artists' | 'album' | 'genres' | 'title' | 'duration' | 'disk_no' | 'track_no';

export const TRACK_SORT_KEYS: Readonly<Record<SortBy, readonly SortKey[]>> = {
  Artist: ['artists', 'album', 'disk_no', 'track_no'],
  Title: ['title', 'artists', 'album', 'disk_no', 'track_no'],
  Duration: ['duration', 'artists', 'album', 'disk_no', 'track_no'],
  Album: ['album', 'artists', 'disk_no', 'track_no'],
  Genre: ['genres', 'artists', 'album', 'disk_no', 'track_no'],
};

export function getSortKeys(sortBy: SortBy): readonly SortKey[] {
  return TRACK_SORT_KEYS[sortBy];
}

type KeyValue = string | number | null;

function keyValue(track: Track, key: SortKey): KeyValue {
  switch (key) {
    case 'duration':
      return track.duration;
    case 'disk_no':
      return track.disk_no;
    case 'track_no':
      return track.track_no;
    default:
      return derivedTexts(track)[key];
  }
}

/** Ascending: texts by UTF-16 code units (no collation), numbers numerically, null after every number. */
export function compareValues(a: KeyValue, b: KeyValue): number {
  if (a === b) return 0;
  if (a === null) return 1;
  if (b === null) return -1;
  return a < b ? -1 : 1;
}

/**
 * A sorted copy. The first key follows `sortOrder`; every later key is ascending whatever the order;
 * tracks equal in every key keep their input order.
 */
export function sortTracks(tracks: Track[], keys: readonly SortKey[], sortOrder: SortOrder): Track[] {
  const direction = sortOrder === 'Dsc' ? -1 : 1;
  const decorated = tracks.map((track, index) => ({ track, index, values: keys.map((key) => keyValue(track, key)) }));
  decorated.sort((a, b) => {
    for (let k = 0; k < keys.length; k++) {
      const result = compareValues(a.values[k] ?? null, b.values[k] ?? null);
      if (result !== 0) return k === 0 ? result * direction : result;
    }
    return a.index - b.index;
  });
  return decorated.map((entry) => entry.track);
}
