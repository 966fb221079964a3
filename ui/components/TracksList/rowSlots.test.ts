import { describe, expect, it } from 'vitest';
import { assignRowSlots, type RowSlots } from './rowSlots';

function render(previous: RowSlots, ids: string[]) {
  return assignRowSlots(previous, ids);
}

describe('assignRowSlots', () => {
  it('gives a first render the keys 0, 1, 2 ... in position order', () => {
    expect(render(new Map(), ['a', 'b', 'c']).keys).toEqual([0, 1, 2]);
  });

  it.each<[string, string[], string[], number[]]>([
    // the track keeps its row element wherever it moves; the others refill the freed ones
    ['a sort that moves the rows in view', ['a', 'b', 'c', 'd'], ['d', 'c', 'b', 'a'], [3, 2, 1, 0]],
    ['a search leaving one of the rows', ['a', 'b', 'c', 'd'], ['c', 'x', 'y', 'z'], [2, 0, 1, 3]],
    ['a scroll by one row', ['a', 'b', 'c'], ['b', 'c', 'd'], [1, 2, 0]],
    ['fewer rows', ['a', 'b', 'c'], ['c'], [2]],
    ['more rows', ['a', 'b'], ['x', 'b', 'y', 'z'], [0, 1, 2, 3]],
  ])('%s: kept tracks keep their keys, new ones take free keys', (_, before, after, keys) => {
    const first = render(new Map(), before);
    expect(render(first.slots, after).keys).toEqual(keys);
  });

  it('keeps the playing or focused track on its key through many new lists', () => {
    let state = render(new Map(), ['p', 'a', 'b']);
    const key = state.keys[0];
    for (const ids of [['a', 'p', 'b'], ['x', 'y', 'p'], ['p'], ['q', 'r', 's', 'p']]) {
      state = render(state.slots, ids);
      expect(state.keys[ids.indexOf('p')]).toBe(key);
      expect(new Set(state.keys).size).toBe(ids.length);
    }
  });

  it('keeps keys unique when an id is listed twice', () => {
    const first = render(new Map(), ['a', 'b']);
    const { keys } = render(first.slots, ['b', 'b', 'a']);
    expect(new Set(keys).size).toBe(3);
    expect(keys[0]).toBe(1);
  });
});
