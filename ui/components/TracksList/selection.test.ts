import { afterEach, describe, expect, it } from 'vitest';
import { makeTrack } from '../../test/fixtures';
import { firstSelectedTrack, keyboardSelection, mouseSelection, type PressState, type Selection } from './selection';

// rows r0 .. r11
const list = Array.from({ length: 12 }, (_, i) => makeTrack({ id: `r${i}` }));
const sel = (...positions: number[]): Selection => new Set(positions.map((p) => `r${p}`));
const positions = (selection: Selection) => [...selection].map((id) => Number(id.slice(1)));

const MAIN = 0;
const RIGHT = 2;
const MIDDLE = 1;
function press(button: number, held: Partial<Record<'ctrl' | 'meta' | 'shift', boolean>> = {}): PressState {
  return { button, ctrlKey: !!held.ctrl, metaKey: !!held.meta, shiftKey: !!held.shift };
}

afterEach(() => {
  window.__PELLORY_PLATFORM = 'linux';
});

describe('mouseSelection', () => {
  it.each<[string, Selection, number, PressState, number[]]>([
    ['plain press on an unselected row', sel(5, 6), 2, press(MAIN), [2]],
    ['plain press on a selected row keeps a multiple selection', sel(5, 6, 7), 6, press(MAIN), [5, 6, 7]],
    ['Ctrl adds at the end', sel(5), 2, press(MAIN, { ctrl: true }), [5, 2]],
    ['Ctrl removes a selected row', sel(5, 2, 7), 2, press(MAIN, { ctrl: true }), [5, 7]],
    ['Ctrl+Shift toggles too', sel(5), 2, press(MAIN, { ctrl: true, shift: true }), [5, 2]],
    [
      'Shift below the selection extends from its first',
      sel(5, 6, 7, 8),
      10,
      press(MAIN, { shift: true }),
      [5, 6, 7, 8, 9, 10],
    ],
    ['Shift above the selection extends to its last', sel(5, 6, 7, 8), 2, press(MAIN, { shift: true }), [5, 6, 7, 8, 2, 3, 4]],
    ['Shift inside the selection removes nothing', sel(5, 8), 6, press(MAIN, { shift: true }), [5, 8, 6, 7]],
    ['Shift with nothing selected: the row alone', sel(), 4, press(MAIN, { shift: true }), [4]],
    ['Meta alone on Linux changes nothing', sel(5), 2, press(MAIN, { meta: true }), [5]],
    ['right press on an unselected row: the row alone', sel(1, 2, 3), 7, press(RIGHT), [7]],
    ['right press inside the selection keeps it', sel(1, 2, 3), 2, press(RIGHT), [1, 2, 3]],
    ['right press with Ctrl on a selected row keeps it', sel(1, 2, 3), 2, press(RIGHT, { ctrl: true }), [1, 2, 3]],
    ['right press with Ctrl on an unselected row adds it', sel(1), 4, press(RIGHT, { ctrl: true }), [1, 4]],
    ['middle button changes nothing', sel(1), 4, press(MIDDLE), [1]],
  ])('%s', (_name, selection, row, event, expected) => {
    expect(positions(mouseSelection(list, selection, `r${row}`, event))).toEqual(expected);
  });

  it('extends from the selected rows the list shows, keeping hidden ones', () => {
    const selection = new Set(['hidden', 'r3']);
    expect([...mouseSelection(list, selection, 'r5', press(MAIN, { shift: true }))]).toEqual(['hidden', 'r3', 'r4', 'r5']);
  });

  it('uses Cmd as the primary modifier on macOS, and Ctrl there changes nothing', () => {
    window.__PELLORY_PLATFORM = 'macos';
    expect(positions(mouseSelection(list, sel(5), 'r2', press(MAIN, { meta: true })))).toEqual([5, 2]);
    expect(positions(mouseSelection(list, sel(5, 2), 'r2', press(MAIN, { meta: true })))).toEqual([5]);
    expect(positions(mouseSelection(list, sel(5), 'r2', press(MAIN, { ctrl: true })))).toEqual([5]);
  });
});

describe('keyboardSelection', () => {
  const key = (k: string, held: Partial<Record<'ctrl' | 'meta' | 'shift', boolean>> = {}) => ({
    key: k,
    ctrlKey: !!held.ctrl,
    metaKey: !!held.meta,
    shiftKey: !!held.shift,
  });

  it.each<[string, Selection, ReturnType<typeof key>, number[], number | null, boolean]>([
    ['ArrowDown with nothing selected: the first row', sel(), key('ArrowDown'), [0], 0, true],
    ['ArrowUp with nothing selected: the first row', sel(), key('ArrowUp'), [0], 0, true],
    ['ArrowUp on the first row keeps it', sel(0), key('ArrowUp'), [0], 0, true],
    ['ArrowDown on the last row keeps it', sel(11), key('ArrowDown'), [11], 11, true],
    ['ArrowDown moves past the last selected row', sel(5, 6, 7, 8), key('ArrowDown'), [9], 9, true],
    ['ArrowUp moves before the first selected row', sel(8, 5), key('ArrowUp'), [4], 4, true],
    ['Shift+ArrowUp puts the new row first', sel(5, 6, 7, 8), key('ArrowUp', { shift: true }), [4, 5, 6, 7, 8], 4, true],
    ['Shift+ArrowDown adds the new row at the end', sel(6, 5), key('ArrowDown', { shift: true }), [6, 5, 7], 7, true],
    ['Ctrl+ArrowDown acts as ArrowDown', sel(3), key('ArrowDown', { ctrl: true }), [4], 4, true],
    [
      'Ctrl+a selects all in list order',
      sel(7, 2),
      key('a', { ctrl: true }),
      [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11],
      null,
      true,
    ],
    ['Ctrl+A (Caps Lock) does nothing', sel(7), key('A', { ctrl: true }), [7], null, false],
    ['a alone does nothing', sel(7), key('a'), [7], null, false],
    ['another key does nothing', sel(7), key('x'), [7], null, false],
  ])('%s', (_name, selection, event, expected, target, handled) => {
    const result = keyboardSelection(list, selection, event);
    expect(positions(result.selection)).toEqual(expected);
    expect(result.target).toBe(target);
    expect(result.handled).toBe(handled);
  });

  it('changes nothing on an empty list', () => {
    const empty = new Set<string>();
    expect(keyboardSelection([], empty, key('ArrowDown')).selection).toBe(empty);
    expect(keyboardSelection([], empty, key('ArrowUp')).target).toBeNull();
  });
});

describe('firstSelectedTrack', () => {
  it('is the selected track at the smallest position, whatever the selection order', () => {
    expect(firstSelectedTrack(list, sel(9, 4, 6))?.id).toBe('r4');
    expect(firstSelectedTrack(list, sel())).toBeNull();
    expect(firstSelectedTrack(list, new Set(['gone']))).toBeNull();
  });
});
