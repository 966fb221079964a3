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

// The search runs over one text per list: every track's four derived texts, each followed by a
// separator, one track after the other, with the offset where each track starts. The engine's own
// substring search then scans the whole list, and script code runs once per match only. Built once
// per list (lists come from the query cache and the views' memos and are never changed in place). A
// sorted copy is searched through its source's text: the matches' places in the copy, in order.
const SEPARATOR = '\u0000';

type SearchIndex = { text: string; starts: Int32Array };
/** A sorted copy's source list, and for each place in the source the track's place in the copy. */
type SortedFrom = { source: readonly Track[]; copyPlace: Int32Array };

const searchIndexCache = new WeakMap<readonly Track[], SearchIndex>();
const sortedFromCache = new WeakMap<readonly Track[], SortedFrom>();

function searchIndex(tracks: readonly Track[]): SearchIndex {
  let index = searchIndexCache.get(tracks);
  if (index === undefined) {
    const parts: string[] = [];
    const starts = new Int32Array(tracks.length + 1);
    let offset = 0;
    for (let i = 0; i < tracks.length; i++) {
      const d = derivedTexts(tracks[i]!);
      starts[i] = offset;
      parts.push(d.artists, d.album, d.genres, d.title);
      offset += d.artists.length + d.album.length + d.genres.length + d.title.length + 4;
    }
    starts[tracks.length] = offset;
    // the empty last part gives the closing separator within the join, so the text is one flat string
    if (parts.length > 0) parts.push('');
    index = { text: parts.join(SEPARATOR), starts };
    searchIndexCache.set(tracks, index);
  }
  return index;
}

/** Builds what a search of this list needs, so a first keystroke need not wait for it. */
export function prepareSearch(tracks: readonly Track[]): void {
  searchIndex(sortedFromCache.get(tracks)?.source ?? tracks);
}

/** The places of the tracks whose joined text contains the search text (which holds no separator), in order. */
function matchingPlaces(tracks: readonly Track[], foldedSearch: string): number[] {
  const { text, starts } = searchIndex(tracks);
  const last = tracks.length - 1;
  const places: number[] = [];
  let place = 0;
  let from = 0;
  for (;;) {
    const at = text.indexOf(foldedSearch, from);
    if (at === -1) break;
    // the track holding the match: the last one starting at or before it; with many matches it is
    // a few tracks on, so a short walk comes before the halving search
    for (let step = 0; step < 8 && place < last && starts[place + 1]! <= at; step++) place += 1;
    if (place < last && starts[place + 1]! <= at) {
      let high = last;
      while (place < high) {
        const middle = (place + high + 1) >> 1;
        if (starts[middle]! <= at) place = middle;
        else high = middle - 1;
      }
    }
    places.push(place);
    place += 1;
    if (place > last) break;
    from = starts[place]!;
  }
  return places;
}

/**
 * The tracks whose artists, album, genres or title contain the folded search text, in their order.
 * An empty search gives the list itself.
 */
export function filterTracks(tracks: Track[], foldedSearch: string): Track[] {
  if (foldedSearch === '') return tracks;
  if (foldedSearch.includes(SEPARATOR)) {
    // only here could a match of the joined text span two fields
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
  const sortedFrom = sortedFromCache.get(tracks);
  if (sortedFrom === undefined) return matchingPlaces(tracks, foldedSearch).map((place) => tracks[place]!);
  const { source, copyPlace } = sortedFrom;
  const found = matchingPlaces(source, foldedSearch);
  const places = new Int32Array(found.length);
  for (let i = 0; i < found.length; i++) places[i] = copyPlace[found[i]!]!;
  places.sort();
  const result: Track[] = [];
  for (let i = 0; i < places.length; i++) result.push(tracks[places[i]!]!);
  return result;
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

/** Ascending: texts by UTF-16 code units (no collation), numbers numerically, null after every number. */
export function compareValues(a: KeyValue, b: KeyValue): number {
  if (a === b) return 0;
  if (a === null) return 1;
  if (b === null) return -1;
  return a < b ? -1 : 1;
}

// The sort works on numbers prepared once per list (lists are never changed in place), so a new sort
// of the same list is one native sort of numbers:
// - a key's rank column: per track, the rank of its value among the list's distinct values, in the
//   order compareValues gives (a missing number ranks after every number);
// - the tie order of the later keys: every track's place when sorted by those keys ascending, then by
//   list position, so it is unique per track.
// The sort key of track i is then rank(first key) * n + tie place: exact in a double for any list
// this program can hold, and it decodes back to the track through the tie order.
type TieOrder = { place: Int32Array; track: Int32Array };

const rankCache = new WeakMap<readonly Track[], Map<SortKey, Float64Array>>();
const tieCache = new WeakMap<readonly Track[], Map<string, TieOrder>>();

function cacheFor<V>(cache: WeakMap<readonly Track[], Map<string, V>>, tracks: readonly Track[]): Map<string, V> {
  let map = cache.get(tracks);
  if (map === undefined) {
    map = new Map();
    cache.set(tracks, map);
  }
  return map;
}

function isNumberKey(key: SortKey): key is 'duration' | 'disk_no' | 'track_no' {
  return key === 'duration' || key === 'disk_no' || key === 'track_no';
}

function rankColumn(tracks: readonly Track[], key: SortKey): Float64Array {
  const cached = cacheFor(rankCache, tracks);
  let column = cached.get(key);
  if (column !== undefined) return column;
  column = new Float64Array(tracks.length);
  if (isNumberKey(key)) {
    // track numbers are finite, so Infinity stands for a missing one and sorts after them all
    const values = new Float64Array(tracks.length);
    for (let i = 0; i < tracks.length; i++) values[i] = tracks[i]![key] ?? Infinity;
    const rank = new Map<number, number>();
    for (const value of values.slice().sort()) if (!rank.has(value)) rank.set(value, rank.size);
    for (let i = 0; i < values.length; i++) column[i] = rank.get(values[i]!)!;
  } else {
    const values = tracks.map((track) => derivedTexts(track)[key]);
    // the default sort of strings compares UTF-16 code units, as compareValues does, natively
    const distinct = [...new Set(values)].sort();
    const rank = new Map<string, number>();
    distinct.forEach((value, i) => rank.set(value, i));
    for (let i = 0; i < values.length; i++) column[i] = rank.get(values[i]!)!;
  }
  cached.set(key, column);
  return column;
}

function tieOrder(tracks: readonly Track[], keys: readonly SortKey[]): TieOrder {
  const cached = cacheFor(tieCache, tracks);
  const id = keys.join(',');
  let tie = cached.get(id);
  if (tie !== undefined) return tie;
  const columns = keys.map((key) => rankColumn(tracks, key));
  const order = Array.from({ length: tracks.length }, (_, i) => i);
  order.sort((a, b) => {
    for (const column of columns) {
      const x = column[a]!;
      const y = column[b]!;
      if (x !== y) return x - y;
    }
    return a - b;
  });
  const track = Int32Array.from(order);
  const place = new Int32Array(tracks.length);
  for (let p = 0; p < track.length; p++) place[track[p]!] = p;
  tie = { place, track };
  cached.set(id, tie);
  return tie;
}

/**
 * A sorted copy. The first key follows `sortOrder`; every later key is ascending whatever the order;
 * tracks equal in every key keep their input order.
 */
export function sortTracks(tracks: Track[], keys: readonly SortKey[], sortOrder: SortOrder): Track[] {
  const n = tracks.length;
  const [firstKey, ...laterKeys] = keys;
  const tie = tieOrder(tracks, laterKeys);
  const sortKeys = new Float64Array(n);
  if (firstKey === undefined) {
    sortKeys.set(tie.place);
  } else {
    const first = rankColumn(tracks, firstKey);
    // descending: the ranks turned around, so a missing value comes first, as a reversed comparison gives
    const top = sortOrder === 'Dsc' ? n : 0;
    const sign = sortOrder === 'Dsc' ? -1 : 1;
    for (let i = 0; i < n; i++) sortKeys[i] = (top + sign * first[i]!) * n + tie.place[i]!;
  }
  sortKeys.sort();
  const sorted: Track[] = [];
  const copyPlace = new Int32Array(n);
  for (let j = 0; j < n; j++) {
    const i = tie.track[sortKeys[j]! % n]!;
    sorted.push(tracks[i]!);
    copyPlace[i] = j;
  }
  sortedFromCache.set(sorted, { source: tracks, copyPlace });
  return sorted;
}
