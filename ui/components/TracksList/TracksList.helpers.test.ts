import { describe, expect, it } from 'vitest';
import { computeTracksStatus } from '../../hooks/useTracksStatus';
import { nextSortOrder } from '../../lib/changeLibrarySort';
import { makeTrack } from '../../test/fixtures';
import type { AlbumGroup, SortBy, SortOrder } from '../../types/backend';
import { groupYearLine } from './AlbumGroupBlock';
import { ROW_HEIGHT_COMPACT, ROW_HEIGHT_NORMAL, rowHeightOf, scrollOffsetFor } from './TracksList';

describe('scrollOffsetFor (rows of 30 px, 300 px visible, 100 rows)', () => {
  it.each<[string, number, number, number | null]>([
    ['a row in view: no scroll', 3, 0, null],
    ['a row whose bottom reaches the end padding: brought up', 9, 0, 300 - 300 + 22],
    ['a row below the view: its bottom 22 px above the bottom', 20, 0, 630 - 300 + 22],
    ['a row above the view: its top at the top', 2, 200, 60],
    ['the row at the top edge: its top at the top', 5, 150, 150],
    ['the last row: the very end', 99, 0, 3000 - 300],
    ['a position past the end is clamped to the last row', 500, 0, 3000 - 300],
    ['a negative position is clamped to the first row', -4, 90, 0],
  ])('%s', (_name, position, scrollTop, expected) => {
    expect(scrollOffsetFor(position, 100, 30, scrollTop, 300)).toBe(expected);
  });

  it('does nothing on an empty list', () => {
    expect(scrollOffsetFor(0, 0, 30, 0, 300)).toBeNull();
  });
});

describe('rowHeightOf', () => {
  it.each([
    ['compact', ROW_HEIGHT_COMPACT],
    ['normal', ROW_HEIGHT_NORMAL],
    ['anything', ROW_HEIGHT_NORMAL],
  ])('%s', (density, height) => {
    expect(rowHeightOf(density)).toBe(height);
  });
});

describe('computeTracksStatus', () => {
  it('counts tracks, or the tracks of album groups, and sums their durations', () => {
    const a = makeTrack({ id: 'a', duration: 61 });
    const b = makeTrack({ id: 'b', duration: 120 });
    const group = (tracks: (typeof a)[]): AlbumGroup => ({ label: 'L', genres: [], duration: 999, year: null, tracks });
    expect(computeTracksStatus([a, b])).toEqual({ count: 2, duration: 181 });
    expect(computeTracksStatus([group([a]), group([b, a])])).toEqual({ count: 3, duration: 242 });
    expect(computeTracksStatus([])).toEqual({ count: 0, duration: 0 });
  });
});

describe('groupYearLine', () => {
  it.each<[number | null, string[], string]>([
    [1999, ['Rock', 'Pop'], '1999 - Rock, Pop'],
    [null, ['Rock', 'Pop'], ' - Rock, Pop'],
    [2001, [], '2001'],
    [null, [], ''],
  ])('year %j, genres %j', (year, genres, line) => {
    expect(groupYearLine({ year, genres })).toBe(line);
  });
});

describe('nextSortOrder', () => {
  it.each<[SortBy, SortOrder, SortBy, SortOrder]>([
    ['Title', 'Asc', 'Title', 'Dsc'],
    ['Title', 'Dsc', 'Title', 'Asc'],
    ['Title', 'Dsc', 'Genre', 'Asc'],
    ['Title', 'Asc', 'Genre', 'Asc'],
  ])('sorted by %s %s, pressing %s gives %s', (by, order, pressed, expected) => {
    expect(nextSortOrder({ library_sort_by: by, library_sort_order: order }, pressed)).toBe(expected);
  });
});
