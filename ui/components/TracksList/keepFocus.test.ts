import { afterEach, describe, expect, it } from 'vitest';
import { keepFocusInList } from './keepFocus';

// A list as the track lists draw it: a frame, rows by track, the playing indicator in one of them.
function list(): { container: HTMLElement; stop: () => void } {
  document.body.innerHTML = `
    <input id="outside">
    <div data-pellory-list>
      <div data-list-frame tabindex="-1">
        <ul role="listbox">
          <li role="option" data-track-id="a" tabindex="0"><div><button id="indicator">play</button></div></li>
          <li role="option" data-track-id="b" tabindex="-1"><div></div></li>
        </ul>
      </div>
    </div>`;
  const container = document.querySelector<HTMLElement>('[data-pellory-list]')!;
  return { container, stop: keepFocusInList(container) };
}

const byId = (id: string) => document.getElementById(id)!;
const row = (id: string) => document.querySelector<HTMLElement>(`[data-track-id="${id}"]`)!;
const frame = () => document.querySelector<HTMLElement>('[data-list-frame]')!;
// the observer answers once the change is done, as a microtask
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

let stop: (() => void) | null = null;
afterEach(() => {
  stop?.();
  stop = null;
  document.body.innerHTML = '';
});

describe('keepFocusInList', () => {
  it.each<{ name: string; focus: () => HTMLElement; change: () => void; focused: () => Element | null }>([
    {
      name: 'the indicator gone from a row still shown: that row',
      focus: () => byId('indicator'),
      change: () => byId('indicator').remove(),
      focused: () => row('a'),
    },
    {
      name: 'a row drawn anew for its track: the new row',
      focus: () => row('a'),
      change: () => {
        const again = row('a').cloneNode(true);
        row('a').replaceWith(again);
      },
      focused: () => row('a'),
    },
    {
      name: 'a row whose track left the list: the frame',
      focus: () => row('b'),
      change: () => row('b').remove(),
      focused: frame,
    },
    {
      name: 'the indicator gone with its row: the frame',
      focus: () => byId('indicator'),
      change: () => row('a').remove(),
      focused: frame,
    },
    {
      name: 'the focus moved out of the list before: left where it is',
      focus: () => {
        row('a').focus();
        return byId('outside');
      },
      change: () => row('a').remove(),
      focused: () => byId('outside'),
    },
    {
      name: 'the list itself gone: nothing',
      focus: () => row('a'),
      change: () => document.querySelector('[data-pellory-list]')!.remove(),
      focused: () => document.body,
    },
  ])('$name', async ({ focus, change, focused }) => {
    ({ stop } = list());
    focus().focus();
    change();
    await settle();
    expect(document.activeElement).toBe(focused());
  });

  it('keeps following the focus after it has put it back', async () => {
    ({ stop } = list());
    byId('indicator').focus();
    byId('indicator').remove();
    await settle();
    expect(document.activeElement).toBe(row('a'));
    row('a').remove();
    await settle();
    expect(document.activeElement).toBe(frame());
  });

  it('leaves the focus alone once it stopped watching', async () => {
    let container: HTMLElement;
    ({ container, stop } = list());
    stop();
    stop = null;
    byId('indicator').focus();
    byId('indicator').remove();
    await settle();
    expect(container.contains(document.activeElement)).toBe(false);
  });
});
