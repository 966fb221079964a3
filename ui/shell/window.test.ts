import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { CommandError, fakeBackend } from '../test/fakeChannel';
import { setChannel } from './core';
import {
  DRAG_DROP_EVENT,
  DRAG_ENTER_EVENT,
  DRAG_LEAVE_EVENT,
  DRAG_OVER_EVENT,
  DRAG_REGION_PROPS,
  installDragRegion,
  onDragDropEvent,
} from './window';

afterEach(() => setChannel(null));

const DRAG_EVENTS = [DRAG_ENTER_EVENT, DRAG_OVER_EVENT, DRAG_DROP_EVENT, DRAG_LEAVE_EVENT];

/** A back end that numbers the subscriptions it grants and refuses the one to `refused`. */
function eventsBackend(refused?: string) {
  let next = 1;
  const granted = new Map<number, string>();
  const backend = fakeBackend({
    'plugin:event|listen': (args) => {
      if (args.event === refused) throw new CommandError('listener refused');
      granted.set(next, args.event as string);
      return next++;
    },
    'plugin:event|unlisten': (args) => {
      granted.delete(args.eventId as number);
      return null;
    },
  });
  return { ...backend, attached: () => [...granted.values()].sort() };
}

describe('onDragDropEvent', () => {
  it('subscribes to the four drag-and-drop events and ends all four', async () => {
    const backend = eventsBackend();
    const stop = await onDragDropEvent(() => undefined);
    expect(backend.attached()).toEqual([...DRAG_EVENTS].sort());
    stop();
    await expect.poll(() => backend.attached()).toEqual([]);
  });

  it.each(DRAG_EVENTS)('when the subscription to %s fails, fails and leaves none of the others attached', async (refused) => {
    const backend = eventsBackend(refused);
    await expect(onDragDropEvent(() => undefined)).rejects.toBe('listener refused');
    await expect.poll(() => backend.attached()).toEqual([]);
  });
});

describe('the window-drag marker', () => {
  beforeAll(() => installDragRegion());
  afterEach(() => document.body.replaceChildren());

  type Step = ['down' | 'up' | 'move', number, number?];
  const at = (x: number, buttons = 1) => ({ screenX: 100 + x, screenY: 50, buttons });
  function play(target: Element, steps: Step[]): boolean[] {
    return steps.map(([type, x, detail]) => {
      const init = { bubbles: true, cancelable: true, button: 0, detail: detail ?? 1 };
      if (type === 'down') return !target.dispatchEvent(new MouseEvent('mousedown', { ...init, ...at(x) }));
      if (type === 'up') return !target.dispatchEvent(new MouseEvent('mouseup', { ...init, ...at(x, 0) }));
      return !target.dispatchEvent(new MouseEvent('mousemove', { ...init, ...at(x, detail ?? 1) }));
    });
  }

  // steps: press, release or move at x px from the press (a move's third value: the buttons held)
  it.each<[string, Step[], string[]]>([
    [
      'a press released where it began is a click: the window stays',
      [
        ['down', 0],
        ['up', 0],
      ],
      [],
    ],
    [
      'a press moved less than the threshold, then released',
      [
        ['down', 0],
        ['move', 7],
        ['up', 7],
      ],
      [],
    ],
    [
      'a press moved the threshold with the button held moves the window once',
      [
        ['down', 0],
        ['move', 8],
        ['move', 40],
      ],
      ['start_dragging'],
    ],
    [
      'a move after the release',
      [
        ['down', 0],
        ['up', 0],
        ['move', 40],
      ],
      [],
    ],
    [
      'a move with the button released outside the page',
      [
        ['down', 0],
        ['move', 40, 0],
        ['move', 60],
      ],
      [],
    ],
    [
      'a double press maximises or restores',
      [
        ['down', 0],
        ['up', 0],
        ['down', 0, 2],
      ],
      ['internal_toggle_maximize'],
    ],
  ])('%s', async (_, steps, commands) => {
    const backend = fakeBackend({
      'plugin:window|start_dragging': () => null,
      'plugin:window|internal_toggle_maximize': () => null,
    });
    const region = document.createElement('div');
    Object.entries(DRAG_REGION_PROPS).forEach(([name, value]) => region.setAttribute(name, value));
    document.body.append(region);
    // the press is the region's: no text selection, no focus change
    expect(play(region, steps)[0]).toBe(true);
    await new Promise((r) => setTimeout(r, 0));
    expect(backend.calls.map((c) => c.cmd.replace('plugin:window|', ''))).toEqual(commands);
  });

  it('leaves presses on other elements, and other buttons, to the page', async () => {
    const backend = fakeBackend({});
    const region = document.createElement('div');
    Object.entries(DRAG_REGION_PROPS).forEach(([name, value]) => region.setAttribute(name, value));
    const inner = region.appendChild(document.createElement('span'));
    document.body.append(region);
    expect(
      play(inner, [
        ['down', 0],
        ['move', 40],
      ]),
    ).toEqual([false, false]);
    const right = new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 2, ...at(0, 2) });
    expect(region.dispatchEvent(right)).toBe(true);
    region.dispatchEvent(new MouseEvent('mousemove', { bubbles: true, ...at(40, 2) }));
    await new Promise((r) => setTimeout(r, 0));
    expect(backend.calls).toEqual([]);
  });
});
