import { describe, expect, it } from 'vitest';
import { makeTrack } from '../test/fixtures';
import type { Repeat, Track } from '../types/backend';
import { PlayQueue, shuffleKeepingCurrent } from './playQueue';

const tracks = ['a', 'b', 'c', 'd', 'e'].map((id) => makeTrack({ id, path: `/music/${id}.flac`, title: id.toUpperCase() }));
const [A, B, C, D, E] = tracks as [Track, Track, Track, Track, Track];

const ids = (list: readonly Track[]) => list.map((t) => t.id).join('');

describe('shuffleKeepingCurrent', () => {
  it.each([
    ['every draw 0', () => 0, 'cbdea'],
    ['every draw just under 1: no swaps', () => 0.999, 'cabde'],
  ])('with %s puts the chosen entry first', (_, random, expected) => {
    const list = [A, B, C, D, E];
    expect(ids(shuffleKeepingCurrent(list, 2, random))).toBe(expected);
    expect(ids(list)).toBe('abcde');
  });
});

// The model alone, with no audio element: where Next and Previous go from each end of the queue.
describe('PlayQueue steps', () => {
  it.each<[Repeat, number, number | null, number | null]>([
    ['None', 0, 1, -1],
    ['None', 2, 3, 1],
    ['All', 2, 0, 1],
    ['One', 1, 1, 0],
  ])('with repeat %s at entry %i: next %s, previous %s', (repeat, at, next, previous) => {
    const queue = new PlayQueue(false, repeat, () => 0);
    expect(queue.start([A, B, C], tracks[at]!.id, { type: 'library' })).toBe(tracks[at]);
    expect(queue.nextIndex()).toBe(next);
    expect(queue.previousIndex(false)).toBe(previous);
    expect(queue.previousIndex(true)).toBe(at);
  });

  it('has no steps, no current track and no change of cursor without a queue', () => {
    const queue = new PlayQueue(true, 'All', () => 0);
    expect(queue.nextIndex()).toBeNull();
    expect(queue.previousIndex(false)).toBeNull();
    expect(queue.current()).toBeNull();
    expect(queue.moveTo(0)).toBeUndefined();
    expect(queue.getCursor()).toBeNull();
  });
});
