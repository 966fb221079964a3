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
    makeTrack({ id: 'i0', artists: ['Bravo'], album: 'B', title: 'zeta', duration: 200, genres: ['Rock'], disk_no: 1, track_no: 2 }),
    makeTrack({ id: 'i1', artists: ['alpha'], album: 'A', title: 'Echo', duration: 100, genres: ['Jazz'], disk_no: null, track_no: 1 }),
    makeTrack({ id: 'i2', artists: ['alpha'], album: 'A', title: 'delta', duration: 300, genres: ['Jazz'], disk_no: 1, track_no: null }),
    makeTrack({ id: 'i3', artists: ['alpha'], album: 'A', title: 'Ábc', duration: 100, genres: ['Blues'], disk_no: 1, track_no: 1 }),
    makeTrack({ id: 'i4', artists: ['Ángel'], album: 'C', title: 'beta', duration: 300, genres: [], disk_no: null, track_no: null }),
    makeTrack({ id: 'i5', artists: ['alpha'], album: 'A', title: 'Echo', duration: 100, genres: ['Jazz'], disk_no: null, track_no: 1 }),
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
