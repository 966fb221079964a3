import { describe, expect, it } from 'vitest';
import { makeTrack } from '../test/fixtures';
import type { SortBy, SortOrder, Track } from '../types/backend';
import { foldAccents } from './foldAccents';
import { compareValues, filterTracks, getSortKeys, sortTracks } from './tracks';

function ids(tracks: Track[]): string[] {
  return tracks.map((t) => t.id);
}

describe('filterTracks', () => {
  const tracks = [
    makeTrack({ id: 'beyonce', artists: ['Beyoncé'], title: 'Halo', album: 'I Am...' }),
    makeTrack({ id: 'beatles', artists: ['The Beatles'], title: 'Help!', album: 'Help!' }),
    makeTrack({ id: 'rockpop', artists: ['A', 'B'], genres: ['Rock', 'Pop'], title: 'Mix', album: 'X' }),
    makeTrack({ id: 'eth', artists: ['Sigur'], title: 'Héðan', album: 'Y' }),
    makeTrack({ id: 'caron', artists: ['Dvořák'], title: 'Largo', album: 'Z' }),
    makeTrack({ id: 'stroke', artists: ['Røyksopp'], title: 'Eple', album: 'Melody' }),
    makeTrack({ id: 'horn', artists: ['Sơn Tùng'], title: 'Lạc', album: 'M-TP' }),
    makeTrack({ id: 'space', artists: ['Solo'], title: 'Trailing ', album: 'W' }),
  ];

  it('gives the list itself for an empty search', () => {
    expect(filterTracks(tracks, '')).toBe(tracks);
  });

  it.each([
    ['beyonce', ['beyonce']],
    ['BEYONCÉ', ['beyonce']],
    ['BEATLES', ['beatles']],
    ['rock,pop', ['rockpop']],
    ['a,b', ['rockpop']],
    ['a, b', []],
    ['e', ['beyonce', 'beatles', 'eth', 'stroke']],
    ['heðan', ['eth']],
    ['hedan', []],
    ['heean', ['eth']],
    ['r', ['rockpop', 'eth', 'caron', 'stroke', 'space']],
    ['dvor', []],
    ['dvoř', ['caron']],
    ['royk', ['stroke']],
    ['son t', ['horn']],
    ['lac', ['horn']],
    ['trailing ', ['space']],
    ['help!', ['beatles']],
    ['zzz', []],
  ])('search %j finds %j', (search, expected) => {
    expect(ids(filterTracks(tracks, foldAccents(search)))).toEqual(expected);
  });

  it('finds ð with e but not with d, and a typed capital eth finds no field holding it', () => {
    const eth = [makeTrack({ id: 'x', title: 'ðÐ' })];
    expect(ids(filterTracks(eth, foldAccents('e')))).toEqual(['x']);
    expect(ids(filterTracks(eth, foldAccents('d')))).toEqual([]);
    expect(ids(filterTracks(eth, foldAccents('Ð')))).toEqual([]);
  });
});

describe('compareValues', () => {
  it.each([
    ['a', 'b', -1],
    ['ab', 'a', 1],
    [' z', '0', -1],
    ['9', 'a', -1],
    ['z', 'ř', -1],
    [1, 2, -1],
    [10, 9, 1],
    [3, null, -1],
    [null, 0, 1],
    [null, null, 0],
    ['same', 'same', 0],
  ] as const)('%j vs %j gives %d', (a, b, sign) => {
    expect(Math.sign(compareValues(a, b))).toBe(sign);
  });
});

describe('sortTracks', () => {
  // Each track's id names its place in the input.
  const input = [
    makeTrack({
      id: 'i0',
      artists: ['Bravo'],
      album: 'B',
      title: 'zeta',
      duration: 200,
      genres: ['Rock'],
      disk_no: 1,
      track_no: 2,
    }),
    makeTrack({
      id: 'i1',
      artists: ['alpha'],
      album: 'A',
      title: 'Echo',
      duration: 100,
      genres: ['Jazz'],
      disk_no: null,
      track_no: 1,
    }),
    makeTrack({
      id: 'i2',
      artists: ['alpha'],
      album: 'A',
      title: 'delta',
      duration: 300,
      genres: ['Jazz'],
      disk_no: 1,
      track_no: null,
    }),
    makeTrack({
      id: 'i3',
      artists: ['alpha'],
      album: 'A',
      title: 'Ábc',
      duration: 100,
      genres: ['Blues'],
      disk_no: 1,
      track_no: 1,
    }),
    makeTrack({
      id: 'i4',
      artists: ['Ángel'],
      album: 'C',
      title: 'beta',
      duration: 300,
      genres: [],
      disk_no: null,
      track_no: null,
    }),
    makeTrack({
      id: 'i5',
      artists: ['alpha'],
      album: 'A',
      title: 'Echo',
      duration: 100,
      genres: ['Jazz'],
      disk_no: null,
      track_no: 1,
    }),
  ];

  it.each<[SortBy, SortOrder, string[]]>([
    // artists text: alpha (i1, i2, i3, i5) < angel (i4) < bravo (i0); in alpha/A: disk 1 (track 1, then null), then no disk
    ['Artist', 'Asc', ['i3', 'i2', 'i1', 'i5', 'i4', 'i0']],
    // only the first key is reversed; ties keep the same ascending later keys
    ['Artist', 'Dsc', ['i0', 'i4', 'i3', 'i2', 'i1', 'i5']],
    ['Title', 'Asc', ['i3', 'i4', 'i2', 'i1', 'i5', 'i0']],
    ['Title', 'Dsc', ['i0', 'i1', 'i5', 'i2', 'i4', 'i3']],
    // equal durations by artists, album, disk (null last), track
    ['Duration', 'Asc', ['i3', 'i1', 'i5', 'i0', 'i2', 'i4']],
    ['Duration', 'Dsc', ['i2', 'i4', 'i0', 'i3', 'i1', 'i5']],
    ['Album', 'Asc', ['i3', 'i2', 'i1', 'i5', 'i0', 'i4']],
    ['Album', 'Dsc', ['i4', 'i0', 'i3', 'i2', 'i1', 'i5']],
    // empty genres text sorts first
    ['Genre', 'Asc', ['i4', 'i3', 'i2', 'i1', 'i5', 'i0']],
    ['Genre', 'Dsc', ['i0', 'i2', 'i1', 'i5', 'i3', 'i4']],
  ])('%s %s', (sortBy, sortOrder, expected) => {
    expect(ids(sortTracks(input, getSortKeys(sortBy), sortOrder))).toEqual(expected);
  });

  it('returns a new list and leaves the input alone', () => {
    const before = ids(input);
    const sorted = sortTracks(input, getSortKeys('Title'), 'Asc');
    expect(sorted).not.toBe(input);
    expect(ids(input)).toEqual(before);
  });

  it('sorts by the artists list, not the album artist, joined without spaces', () => {
    const tracks = [
      makeTrack({ id: 'x', album_artist: 'A', artists: ['b c'] }),
      makeTrack({ id: 'y', album_artist: 'Z', artists: ['b', 'a'] }),
    ];
    // "b,a" < "b c"? ',' (44) > ' ' (32), so "b c" first
    expect(ids(sortTracks(tracks, getSortKeys('Artist'), 'Asc'))).toEqual(['x', 'y']);
  });

  it('keeps the input order of tracks equal in every key, in both directions', () => {
    const same = ['p', 'q', 'r'].map((id) => makeTrack({ id }));
    expect(ids(sortTracks(same, getSortKeys('Artist'), 'Asc'))).toEqual(['p', 'q', 'r']);
    expect(ids(sortTracks(same, getSortKeys('Artist'), 'Dsc'))).toEqual(['p', 'q', 'r']);
  });
});

// A larger list with many equal values, missing numbers and accents, checked against the plain
// definition of the order (one comparison per key) and of the search (four substring tests).
describe('sort and search of a larger list', () => {
  let seed = 7;
  const random = (n: number) => {
    seed = (seed * 16807) % 2147483647;
    return seed % n;
  };
  const words = ['Ábba', 'abba', 'Zoé', 'zoe', 'Beta', 'beta ', 'Ça', 'ça', '', 'Ðan', 'x,y', 'Øre'];
  const pick = () => words[random(words.length)]!;
  const numberOrNull = (n: number) => (random(4) === 0 ? null : random(n));
  const tracks = Array.from({ length: 400 }, (_, i) =>
    makeTrack({
      id: `t${i}`,
      title: pick(),
      album: pick(),
      artists: random(3) === 0 ? [pick(), pick()] : [pick()],
      genres: random(3) === 0 ? [] : [pick()],
      duration: random(5),
      disk_no: numberOrNull(3),
      track_no: numberOrNull(4),
    }),
  );

  function referenceSort(list: Track[], sortBy: SortBy, sortOrder: SortOrder): Track[] {
    const fold = (s: string) => foldAccents(s.toLowerCase());
    const value = (t: Track, key: string) => {
      if (key === 'artists') return fold(t.artists.join(','));
      if (key === 'genres') return fold(t.genres.join(','));
      if (key === 'album' || key === 'title') return fold(t[key]);
      return t[key as 'duration' | 'disk_no' | 'track_no'];
    };
    const keys = getSortKeys(sortBy);
    return list
      .map((track, index) => ({ track, index }))
      .sort((a, b) => {
        for (let k = 0; k < keys.length; k++) {
          const result = compareValues(value(a.track, keys[k]!), value(b.track, keys[k]!));
          if (result !== 0) return k === 0 && sortOrder === 'Dsc' ? -result : result;
        }
        return a.index - b.index;
      })
      .map((entry) => entry.track);
  }

  function referenceFilter(list: Track[], search: string): Track[] {
    const folded = foldAccents(search);
    const fold = (s: string) => foldAccents(s.toLowerCase());
    return list.filter((t) =>
      [t.artists.join(','), t.album, t.genres.join(','), t.title].some((field) => fold(field).includes(folded)),
    );
  }

  const orders = (['Artist', 'Title', 'Duration', 'Album', 'Genre'] as SortBy[]).flatMap((sortBy) =>
    (['Asc', 'Dsc'] as SortOrder[]).map((sortOrder) => [sortBy, sortOrder] as const),
  );

  it.each(orders)('%s %s gives the order of one comparison per key', (sortBy, sortOrder) => {
    expect(ids(sortTracks(tracks, getSortKeys(sortBy), sortOrder))).toEqual(ids(referenceSort(tracks, sortBy, sortOrder)));
  });

  it('gives the same order when the keys have too many distinct values to be packed into one number', () => {
    // 2,000 tracks, every artists text, album, disk and track number its own: the ranks of the four later
    // keys of Title, and the position, span 2000^5, past what a double holds exactly
    const many = Array.from({ length: 2000 }, (_, i) =>
      makeTrack({
        id: `m${i}`,
        title: words[i % 3]!,
        artists: [`${words[i % words.length]}${(i * 7919) % 2000}`],
        album: `Álbum ${(i * 104729) % 2000}`,
        disk_no: (i * 31) % 2000,
        track_no: i % 5 === 0 ? null : (i * 17) % 2000,
      }),
    );
    for (const sortOrder of ['Asc', 'Dsc'] as SortOrder[]) {
      expect(ids(sortTracks(many, getSortKeys('Title'), sortOrder))).toEqual(ids(referenceSort(many, 'Title', sortOrder)));
    }
  });

  it('sorts a sorted copy again by its own order of ties', () => {
    const byTitle = sortTracks(tracks, getSortKeys('Title'), 'Dsc');
    expect(ids(sortTracks(byTitle, getSortKeys('Genre'), 'Asc'))).toEqual(ids(referenceSort(byTitle, 'Genre', 'Asc')));
  });

  const searches = ['a', 'abba', 'ÇA', 'ca', 'e ', 'x,y', 'y,z', 'dan', 'ore', 'beta,', 'zzz'];

  it.each(searches)('search %j finds the same tracks in the list and in each sorted copy, in their order', (search) => {
    const folded = foldAccents(search);
    expect(ids(filterTracks(tracks, folded))).toEqual(ids(referenceFilter(tracks, search)));
    for (const [sortBy, sortOrder] of orders) {
      const sorted = sortTracks(tracks, getSortKeys(sortBy), sortOrder);
      expect(ids(filterTracks(sorted, folded))).toEqual(ids(referenceFilter(sorted, search)));
    }
  });

  it('never finds a match that runs from one field into the next', () => {
    const list = [makeTrack({ id: 'x', artists: ['xa'], album: 'by', genres: ['g'], title: 't' })];
    expect(ids(filterTracks(list, 'a\u0000b'))).toEqual([]);
    expect(ids(filterTracks(sortTracks(list, getSortKeys('Title'), 'Asc'), 'a\u0000b'))).toEqual([]);
    expect(ids(filterTracks(list, 'yg'))).toEqual([]);
    expect(ids(filterTracks(list, 'by'))).toEqual(['x']);
  });

  it('searches and sorts an empty list', () => {
    expect(filterTracks([], 'a')).toEqual([]);
    expect(sortTracks([], getSortKeys('Artist'), 'Asc')).toEqual([]);
    expect(filterTracks(sortTracks([], getSortKeys('Artist'), 'Asc'), 'a')).toEqual([]);
  });
});
