import { act, cleanup, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { usePlayerState } from '../hooks/usePlayerState';
import { makeTestPlayer, renderWithPlayer } from '../hooks/usePlayerState.testing';
import type { Player } from '../lib/player';
import { setChannel } from '../shell/core';
import { fakeBackend } from '../test/fakeChannel';
import { makeTrack } from '../test/fixtures';
import type { Track } from '../types/backend';
import QueuePanel from './QueuePanel';
import { moveTrack } from './TracksList/reorder';

beforeEach(() => {
  fakeBackend({ 'plugin:cover|get_cover': () => null });
});
afterEach(() => {
  cleanup();
  setChannel(null);
});

const numbered = (count: number, duration = 60): Track[] =>
  Array.from({ length: count }, (_, i) =>
    makeTrack({ id: `t${i}`, title: `Track ${i}`, duration, artists: ['A', 'B'], album: 'Al' }),
  );

// The panel as the header shows it: fed from the player's state.
function PanelOfPlayer() {
  const queue = usePlayerState((s) => s.queue);
  const queueCursor = usePlayerState((s) => s.queueCursor);
  return <QueuePanel queue={queue} queueCursor={queueCursor} />;
}

async function panelAt(tracks: Track[], cursor: number) {
  const { audio, player } = makeTestPlayer();
  await player.start(tracks, tracks[cursor]!.id, { type: 'library' });
  await renderWithPlayer(<PanelOfPlayer />, player);
  return { audio, player };
}

// the drag kit gives each row the role of a sortable button
const rows = () => [...document.querySelectorAll<HTMLElement>('li[aria-roledescription="sortable"]')];
const seeMore = () => screen.queryByRole('button', { name: 'see more' });

describe('QueuePanel', () => {
  it.each([
    [20, [20]],
    [21, [20, 21]],
    [45, [20, 40, 45]],
  ])('with %s upcoming tracks shows %j rows press after press of "see more"', async (count, shownSteps) => {
    await panelAt(numbered(count + 1), 0);
    for (const [step, shown] of shownSteps.entries()) {
      expect(rows()).toHaveLength(shown);
      if (step === shownSteps.length - 1) expect(seeMore()).toBeNull();
      else fireEvent.click(seeMore()!);
    }
  });

  it('counts and times every upcoming track, not only the shown ones', async () => {
    await panelAt(numbered(46, 60), 0);
    expect(screen.getByText('45 tracks, 45:00')).toBeTruthy();
  });

  it('reads one track in the singular', async () => {
    await panelAt([makeTrack({ id: 'x' }), makeTrack({ id: 'y', duration: 205 })], 0);
    expect(screen.getByText('1 track, 03:25')).toBeTruthy();
  });

  it.each([['the cursor on the last track', 2]])('is empty with %s', async (_, cursor) => {
    await panelAt(numbered(3), cursor);
    expect(screen.getByText('Queue is empty')).toBeTruthy();
  });

  it('shows a row with the title and "artists - album", and × removes that row', async () => {
    const { player } = await panelAt(numbered(4), 1);
    const row = rows()[1]!;
    expect(row.textContent).toContain('Track 3');
    expect(row.textContent).toContain('A, B - Al');
    act(() => {
      fireEvent.click(within(row).getByRole('button', { name: '×' }));
    });
    expect(player.getQueue().map((t) => t.id)).toEqual(['t0', 't1', 't2']);
    act(() => {
      fireEvent.click(within(rows()[0]!).getByRole('button', { name: '×' }));
    });
    expect(screen.getByText('Queue is empty')).toBeTruthy();
  });

  it('a double press plays that track and keeps the ones between', async () => {
    const { player } = await panelAt(numbered(5), 0);
    await act(async () => {
      fireEvent.doubleClick(rows()[2]!);
    });
    expect(player.getQueueCursor()).toBe(3);
    expect(player.getQueue()).toHaveLength(5);
    expect(rows().map((r) => r.textContent)).toEqual([expect.stringContaining('Track 4')]);
  });

  it('"clear queue" keeps the current track and what came before', async () => {
    const { player } = await panelAt(numbered(5), 2);
    act(() => {
      fireEvent.click(screen.getByRole('button', { name: 'clear queue' }));
    });
    expect(player.getQueue().map((t) => t.id)).toEqual(['t0', 't1', 't2']);
    expect(screen.getByText('Queue is empty')).toBeTruthy();
  });

  it('with a track queued twice, removes the row pressed, not the first with that id', async () => {
    const [a, b, c] = numbered(3);
    const { player } = await panelAt([a!, b!, c!, b!], 0);
    expect(rows()).toHaveLength(3);
    act(() => {
      fireEvent.click(within(rows()[2]!).getByRole('button', { name: '×' }));
    });
    expect(player.getQueue().map((t) => t.id)).toEqual(['t0', 't1', 't2']);
  });
});

describe('moveTrack on the queue', () => {
  const ids = (list: Track[]) => list.map((t) => t.id);
  const [cur, u0, u1, u2] = numbered(4);
  it.each([
    ['the third upcoming onto the first', [cur!, u0!, u1!, u2!], 3, 1, ['t0', 't3', 't1', 't2']],
    ['the first upcoming onto the third', [cur!, u0!, u1!, u2!], 1, 3, ['t0', 't2', 't3', 't1']],
    ['the second of two equal tracks onto the first', [cur!, u0!, u1!, u0!], 3, 2, ['t0', 't1', 't1', 't2']],
  ])('moves %s', (_, queue, from, to, expected) => {
    expect(ids(moveTrack(queue, from, to))).toEqual(expected);
    expect(queue).toHaveLength(4);
  });
});

export type { Player };
