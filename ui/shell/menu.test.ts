import { afterEach, describe, expect, it, vi } from 'vitest';
import { setChannel } from './core';
import { menuPlaceFor, popupMenu } from './menu';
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

describe('menuPlaceFor', () => {
  it.each([
    {
      name: 'the keyboard on the focused row: the row',
      focus: 'row',
      target: 'row',
      buttons: 0,
      rowTop: 130,
      place: { x: 0, y: 130, width: 600, height: 30 },
    },
    {
      name: 'the keyboard on a focused element in the row: the row',
      focus: 'inner',
      target: 'inner',
      buttons: 0,
      rowTop: 130,
      place: { x: 0, y: 130, width: 600, height: 30 },
    },
    {
      name: 'the keyboard on a row half out of the frame: the part in view',
      focus: 'row',
      target: 'row',
      buttons: 0,
      rowTop: 85,
      place: { x: 0, y: 100, width: 600, height: 15 },
    },
    {
      name: 'the keyboard on a row scrolled out of view: the pointer',
      focus: 'row',
      target: 'row',
      buttons: 0,
      rowTop: 40,
      place: undefined,
    },
    {
      name: 'a right press on the focused row: the pointer',
      focus: 'row',
      target: 'row',
      buttons: 2,
      rowTop: 130,
      place: undefined,
    },
    {
      name: 'an event for an element without the focus: the pointer',
      focus: 'row',
      target: 'other',
      buttons: 0,
      rowTop: 130,
      place: undefined,
    },
    { name: 'nothing focused: the pointer', focus: null, target: 'row', buttons: 0, rowTop: 130, place: undefined },
  ])('$name', ({ focus, target, buttons, rowTop, place }) => {
    const elements = page();
    box(elements.row, 0, rowTop, 900, 30);
    if (focus !== null) elements[focus as 'row' | 'inner'].focus();
    const event = { buttons, target: elements[target as 'row' | 'inner' | 'other'] };
    expect(menuPlaceFor(event, elements.row, elements.frame)).toEqual(place);
  });

  it('keeps the place within the window when no frame is named', () => {
    const { row } = page();
    // jsdom's window is 1024 x 768
    box(row, -20, 750, 100, 30);
    row.focus();
    expect(menuPlaceFor({ buttons: 0, target: row }, row)).toEqual({ x: 0, y: 750, width: 80, height: 18 });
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
