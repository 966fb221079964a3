import { describe, expect, it } from 'vitest';
import { makeTrack } from '../../test/fixtures';
import { reorderedPlaylistTracks } from '../../stores/PlaylistsAPI';
import { moveTrack } from './reorder';

const tracks = (...ids: string[]) => ids.map((id) => makeTrack({ id }));

describe('moveTrack', () => {
  it.each([
    [2, 0, ['3', '1', '2', '4']],
    [0, 2, ['2', '3', '1', '4']],
    [3, 1, ['1', '4', '2', '3']],
    [1, 1, ['1', '2', '3', '4']],
  ])('from %d to %d gives %j', (from, to, expected) => {
    const list = ['1', '2', '3', '4'];
    expect(moveTrack(list, from, to)).toEqual(expected);
    expect(list).toEqual(['1', '2', '3', '4']);
  });
});

// the playlist view's onReorder stores the shown order through this one rule
describe('reorderedPlaylistTracks after a drop', () => {
  it.each<[string, string[], string[], string[]]>([
    ['all shown, no repeats', ['a', 'b', 'c'], ['c', 'a', 'b'], ['c', 'a', 'b']],
    // the view shows a, b, c; the second "a" is a repeat it does not show
    ['a repeat keeps its place', ['a', 'b', 'a', 'c'], ['b', 'a', 'c'], ['b', 'a', 'a', 'c']],
    // x is not shown (filtered or not in the library)
    ['a hidden entry keeps its place', ['a', 'x', 'b', 'c'], ['c', 'b', 'a'], ['c', 'x', 'b', 'a']],
    ['a shown id missing from the stored list is ignored', ['a', 'b'], ['z', 'b', 'a'], ['b', 'a']],
  ])('%s', (_name, stored, reordered, expected) => {
    const merged = reorderedPlaylistTracks(
      stored,
      tracks(...reordered).map((track) => track.id),
    );
    expect(merged).toEqual(expected);
    expect(merged).toHaveLength(stored.length);
  });
});
