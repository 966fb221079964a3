import { afterEach, describe, expect, it, vi } from 'vitest';
import { setChannel } from './core';
import { askedFromKeyboard, isMenuKey, keyboardMenuPlace, popupMenu, scrollIntoFrame, watchMenuKeys } from './menu';
import { fakeBackend } from '../test/fakeChannel';

afterEach(() => {
  setChannel(null);
  vi.restoreAllMocks();
  document.body.innerHTML = '';
});

function box(element: Element, left: number, top: number, width: number, height: number) {
  vi.spyOn(element, 'getBoundingClientRect').mockReturnValue(new DOMRect(left, top, width, height));
}

// A scrolling frame 0..600 x 100..500 with a row in it holding a button.
function page() {
  document.body.innerHTML = `
    <div id="frame"><ul><li id="row" tabindex="0"><button id="inner">play</button></li><li id="other" tabindex="-1"></li></ul></div>`;
  const [frame, row, inner, other] = ['frame', 'row', 'inner', 'other'].map((id) => document.getElementById(id)!);
  box(frame!, 0, 100, 600, 400);
  return { frame: frame!, row: row!, inner: inner!, other: other! };
}

describe('isMenuKey', () => {
  const none = { shiftKey: false, ctrlKey: false, altKey: false, metaKey: false };
  it.each([
    { name: 'Shift+F10', key: 'F10', mods: { shiftKey: true }, menu: true },
    { name: 'the Menu key', key: 'ContextMenu', mods: {}, menu: true },
    { name: 'F10 alone (the menu bar)', key: 'F10', mods: {}, menu: false },
    { name: 'Ctrl+Shift+F10', key: 'F10', mods: { shiftKey: true, ctrlKey: true }, menu: false },
    { name: 'Alt+Shift+F10', key: 'F10', mods: { shiftKey: true, altKey: true }, menu: false },
    { name: 'Shift with the Menu key', key: 'ContextMenu', mods: { shiftKey: true }, menu: false },
    { name: 'Ctrl with the Menu key', key: 'ContextMenu', mods: { ctrlKey: true }, menu: false },
    { name: 'Meta with the Menu key', key: 'ContextMenu', mods: { metaKey: true }, menu: false },
    { name: 'Shift alone', key: 'Shift', mods: { shiftKey: true }, menu: false },
    { name: 'a letter', key: 'm', mods: {}, menu: false },
  ])('$name: $menu', ({ key, mods, menu }) => {
    expect(isMenuKey({ key, ...none, ...mods })).toBe(menu);
  });
});

describe('askedFromKeyboard', () => {
  type Step = ['key', string, boolean?] | ['press', 'pointerdown' | 'mousedown'] | ['menu'];

  // Sends the steps to the window while it is watched; gives, for each context-menu event, whether it
  // counts as asked for from the keyboard.
  function judge(steps: Step[], target: EventTarget = window): boolean[] {
    const stop = watchMenuKeys(window);
    const verdicts: boolean[] = [];
    try {
      for (const step of steps) {
        if (step[0] === 'key') {
          const [, key, shiftKey = false] = step;
          target.dispatchEvent(new KeyboardEvent('keydown', { key, shiftKey, bubbles: true }));
        } else if (step[0] === 'press') {
          const Press = step[1] === 'pointerdown' ? (globalThis.PointerEvent ?? MouseEvent) : MouseEvent;
          target.dispatchEvent(new Press(step[1], { button: 2, buttons: 2, bubbles: true }));
        } else {
          const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
          target.dispatchEvent(event);
          verdicts.push(askedFromKeyboard(event));
        }
      }
    } finally {
      stop();
    }
    return verdicts;
  }

  it.each<{ name: string; steps: Step[]; verdicts: boolean[] }>([
    { name: 'Shift (held), then F10', steps: [['key', 'Shift', true], ['key', 'F10', true], ['menu']], verdicts: [true] },
    { name: 'the Menu key', steps: [['key', 'ContextMenu'], ['menu']], verdicts: [true] },
    {
      name: 'the Menu key held (repeated)',
      steps: [['key', 'ContextMenu'], ['key', 'ContextMenu'], ['key', 'ContextMenu'], ['menu']],
      verdicts: [true],
    },
    { name: 'a right press alone', steps: [['press', 'mousedown'], ['menu']], verdicts: [false] },
    { name: 'F10 without Shift', steps: [['key', 'F10'], ['menu']], verdicts: [false] },
    {
      name: 'a menu key with no menu after it, then a right press (mouse)',
      steps: [['key', 'F10', true], ['press', 'mousedown'], ['menu']],
      verdicts: [false],
    },
    {
      name: 'a menu key with no menu after it, then a right press (pointer)',
      steps: [['key', 'ContextMenu'], ['press', 'pointerdown'], ['menu']],
      verdicts: [false],
    },
    {
      name: 'a menu key, then another key',
      steps: [['key', 'ContextMenu'], ['key', 'ArrowDown'], ['menu']],
      verdicts: [false],
    },
    {
      name: "one key, one menu: a second event with no key is not the keyboard's",
      steps: [['key', 'ContextMenu'], ['menu'], ['menu']],
      verdicts: [true, false],
    },
    {
      name: 'a keyboard menu, then a right press',
      steps: [['key', 'ContextMenu'], ['menu'], ['press', 'mousedown'], ['menu']],
      verdicts: [true, false],
    },
  ])('$name: $verdicts', ({ steps, verdicts }) => {
    document.body.innerHTML = '<ul><li id="focused" tabindex="0"></li><li id="other"></li></ul>';
    document.getElementById('focused')!.focus();
    // the web view aims its event at another element than the focused one
    expect(judge(steps, document.getElementById('other')!)).toEqual(verdicts);
  });

  it("reads the event inside React's wrapper, and nothing once the watch is stopped", () => {
    const stop = watchMenuKeys(window);
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'ContextMenu' }));
    const event = new MouseEvent('contextmenu');
    window.dispatchEvent(event);
    stop();
    expect(askedFromKeyboard({ nativeEvent: event })).toBe(true);

    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'ContextMenu' }));
    const unwatched = new MouseEvent('contextmenu');
    window.dispatchEvent(unwatched);
    expect(askedFromKeyboard(unwatched)).toBe(false);
  });
});

describe('keyboardMenuPlace', () => {
  it.each([
    { name: 'a row in view: the row', rowTop: 130, covered: 0, place: { x: 0, y: 130, width: 600, height: 30 } },
    {
      name: 'a row half out of the frame: its part in view',
      rowTop: 85,
      covered: 0,
      place: { x: 0, y: 100, width: 600, height: 15 },
    },
    {
      name: 'a row half under the header: its part below it',
      rowTop: 110,
      covered: 24,
      place: { x: 0, y: 124, width: 600, height: 16 },
    },
    {
      name: "a row wholly under the header: the frame's corner",
      rowTop: 100,
      covered: 30,
      place: { x: 0, y: 100, width: 1, height: 1 },
    },
    { name: "a row out of view: the frame's corner", rowTop: 40, covered: 0, place: { x: 0, y: 100, width: 1, height: 1 } },
    {
      name: "a row below the frame: the frame's corner",
      rowTop: 520,
      covered: 0,
      place: { x: 0, y: 100, width: 1, height: 1 },
    },
  ])('$name', ({ rowTop, covered, place }) => {
    const { frame, row } = page();
    box(row, 0, rowTop, 900, 30);
    expect(keyboardMenuPlace(row, frame, covered)).toEqual(place);
  });

  it('keeps the place within the window when no frame is named, and at its corner when none is in it', () => {
    const { row } = page();
    // jsdom's window is 1024 x 768
    box(row, -20, 750, 100, 30);
    expect(keyboardMenuPlace(row)).toEqual({ x: 0, y: 750, width: 80, height: 18 });
    box(row, 0, 800, 100, 30);
    expect(keyboardMenuPlace(row)).toEqual({ x: 0, y: 0, width: 1, height: 1 });
    // a frame itself out of the window
    const { frame } = page();
    box(frame, 0, 900, 600, 400);
    expect(keyboardMenuPlace(row, frame)).toEqual({ x: 0, y: 0, width: 1, height: 1 });
  });
});

describe('scrollIntoFrame', () => {
  // the frame shows 100..500 of the window, scrolled 1000 px down; its top 24 px are covered; each row is
  // placed where the frame's scroll puts it
  it.each([
    { name: 'a row in view: no scroll', rowAt: 300, height: 30, scrollTop: 1000 },
    { name: 'a row under the covered top: down to below it', rowAt: 110, height: 30, scrollTop: 986 },
    { name: 'a row above the frame: down to below the covered top', rowAt: -500, height: 30, scrollTop: 376 },
    { name: 'a row below the frame: up to its bottom', rowAt: 700, height: 30, scrollTop: 1230 },
    { name: 'a row taller than the view: its top first', rowAt: 700, height: 600, scrollTop: 1576 },
  ])('$name', ({ rowAt, height, scrollTop }) => {
    const { frame, row } = page();
    Object.defineProperty(frame, 'clientHeight', { value: 400 });
    frame.scrollTop = 1000;
    box(row, 0, rowAt, 600, height);
    scrollIntoFrame(row, frame, 24);
    expect(frame.scrollTop).toBe(scrollTop);
  });
});

describe('popupMenu', () => {
  it.each([
    { name: 'at the pointer', at: undefined, args: { rid: 3, window: 'main' } },
    {
      name: 'at a place of the page',
      at: { x: 0, y: 130, width: 600, height: 30 },
      args: { rid: 3, window: 'main', at: { x: 0, y: 130, width: 600, height: 30 } },
    },
  ])('pops the menu up $name', async ({ at, args }) => {
    const backend = fakeBackend({ 'plugin:menu|new': () => 3, 'plugin:menu|popup': () => null });
    await popupMenu([{ kind: 'item', text: 'Play', action: () => undefined }], at);
    expect(backend.callsOf('plugin:menu|popup')[0]!.args).toEqual(args);
  });
});
