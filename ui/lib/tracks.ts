// Filtering and sorting of track lists: the derived texts the search and the sort read, the filter,
// the sort keys of each order and the sort itself.
import type { SortBy, SortOrder, Track } from '../types/backend';
import { foldField } from './foldAccents';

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

type TextKey = keyof DerivedTexts;

/** The field a derived text is made from, as one text. */
function fieldText(track: Track, key: TextKey): string {
  if (key === 'artists') return joined(track.artists);
  if (key === 'genres') return joined(track.genres);
  return track[key];
}

function joined(list: readonly string[]): string {
  return list.length === 1 ? list[0]! : list.join(',');
}

export function derivedTexts(track: Track): DerivedTexts {
  let texts = derivedCache.get(track);
  if (texts === undefined) {
    texts = {
      artists: foldField(fieldText(track, 'artists')),
      album: foldField(track.album),
      genres: foldField(fieldText(track, 'genres')),
      title: foldField(track.title),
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

// Folds each distinct field once: an album's, an artist's and a genre list's texts come back with each
// of their tracks.
function memoFold(): (field: string) => string {
  const folded = new Map<string, string>();
  return (field) => {
    let text = folded.get(field);
    if (text === undefined) {
      text = foldField(field);
      folded.set(field, text);
    }
    return text;
  };
}

function searchIndex(tracks: readonly Track[]): SearchIndex {
  let index = searchIndexCache.get(tracks);
  if (index === undefined) {
    const parts: string[] = [];
    const starts = new Int32Array(tracks.length + 1);
    const foldArtists = memoFold();
    const foldAlbum = memoFold();
    const foldGenres = memoFold();
    let offset = 0;
    for (let i = 0; i < tracks.length; i++) {
      const track = tracks[i]!;
      const d = derivedCache.get(track);
      const artists = d?.artists ?? foldArtists(fieldText(track, 'artists'));
      const album = d?.album ?? foldAlbum(track.album);
      const genres = d?.genres ?? foldGenres(fieldText(track, 'genres'));
      const title = d?.title ?? foldField(track.title);
      starts[i] = offset;
      parts.push(artists, album, genres, title);
      offset += artists.length + album.length + genres.length + title.length + 4;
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
/** Per track, the rank of its value; `size`: the number of distinct values (every rank is below it). */
type RankColumn = { rank: Float64Array; size: number };

const rankCache = new WeakMap<readonly Track[], Map<SortKey, RankColumn>>();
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

/**
 * The rank column of a list whose track i holds the value `slotValue[slotOf[i]]`; `sortedDistinct`:
 * those values, each once, in ascending order.
 */
function rankSlots<V>(sortedDistinct: readonly V[], slotValue: readonly V[], slotOf: Int32Array): RankColumn {
  const rankOf = new Map<V, number>();
  sortedDistinct.forEach((value, i) => rankOf.set(value, i));
  const slotRank = slotValue.map((value) => rankOf.get(value)!);
  const rank = new Float64Array(slotOf.length);
  for (let i = 0; i < slotOf.length; i++) rank[i] = slotRank[slotOf[i]!]!;
  return { rank, size: sortedDistinct.length };
}

function rankColumn(tracks: readonly Track[], key: SortKey): RankColumn {
  const cached = cacheFor(rankCache, tracks);
  let column = cached.get(key);
  if (column !== undefined) return column;
  const slotOf = new Int32Array(tracks.length);
  if (isNumberKey(key)) {
    // track numbers are finite, so Infinity stands for a missing one and sorts after them all
    const slots = new Map<number, number>();
    const slotValue: number[] = [];
    for (let i = 0; i < tracks.length; i++) {
      const value = tracks[i]![key] ?? Infinity;
      let slot = slots.get(value);
      if (slot === undefined) {
        slot = slotValue.length;
        slots.set(value, slot);
        slotValue.push(value);
      }
      slotOf[i] = slot;
    }
    column = rankSlots(Array.from(Float64Array.from(slotValue).sort()), slotValue, slotOf);
  } else {
    // Each distinct field is folded once (an album's or an artist's text comes back with each of its
    // tracks), or taken from the track's derived texts when they were made already.
    const slots = new Map<string, number>();
    const slotValue: string[] = [];
    for (let i = 0; i < tracks.length; i++) {
      const track = tracks[i]!;
      const field = fieldText(track, key);
      let slot = slots.get(field);
      if (slot === undefined) {
        slot = slotValue.length;
        slots.set(field, slot);
        slotValue.push(derivedCache.get(track)?.[key] ?? foldField(field));
      }
      slotOf[i] = slot;
    }
    // the default sort of strings compares UTF-16 code units, as compareValues does, natively
    column = rankSlots([...new Set(slotValue)].sort(), slotValue, slotOf);
  }
  cached.set(key, column);
  return column;
}

function tieOrder(tracks: readonly Track[], keys: readonly SortKey[]): TieOrder {
  const cached = cacheFor(tieCache, tracks);
  const id = keys.join(',');
  let tie = cached.get(id);
  if (tie !== undefined) return tie;
  const n = tracks.length;
  const columns = keys.map((key) => rankColumn(tracks, key));
  const track = new Int32Array(n);
  // The ranks of the keys and then the list position, as the digits of one number in mixed bases:
  // when that number stays exact in a double, one native sort of numbers gives the order.
  let span = Math.max(n, 1);
  for (const column of columns) span *= Math.max(column.size, 1);
  if (span <= Number.MAX_SAFE_INTEGER) {
    const composite = new Float64Array(n);
    for (let i = 0; i < n; i++) {
      let value = 0;
      for (const column of columns) value = value * column.size + column.rank[i]!;
      composite[i] = value * n + i;
    }
    composite.sort();
    for (let p = 0; p < n; p++) track[p] = composite[p]! % n;
  } else {
    const order = Array.from({ length: n }, (_, i) => i);
    order.sort((a, b) => {
      for (const column of columns) {
        const x = column.rank[a]!;
        const y = column.rank[b]!;
        if (x !== y) return x - y;
      }
      return a - b;
    });
    track.set(order);
  }
  const place = new Int32Array(n);
  for (let p = 0; p < n; p++) place[track[p]!] = p;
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
    const first = rankColumn(tracks, firstKey).rank;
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
