import { afterEach, describe, expect, it } from 'vitest';
import { CommandError, fakeBackend } from '../test/fakeChannel';
import { setChannel } from './core';
import { DRAG_DROP_EVENT, DRAG_ENTER_EVENT, DRAG_LEAVE_EVENT, DRAG_OVER_EVENT, onDragDropEvent } from './window';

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
