import { act, cleanup } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { makeTestPlayer, renderWithPlayer } from '../hooks/usePlayerState.testing';
import { toastManager } from '../lib/toast';
import { dispatch, setChannel } from '../shell/core';
import { fakeBackend } from '../test/fakeChannel';
import { makeConfig, makeTrack } from '../test/fixtures';
import { useLibraryUIStore } from '../stores/store';
import type { Config } from '../types/backend';
import { PlaybackEventsListener, ScanProgressListener } from './BackendEventListeners';
import GlobalShortcuts from './GlobalShortcuts';
import PlayerFeedback, { MEDIA_ERROR_TEXTS } from './PlayerFeedback';

type Window = { minimized: boolean | Error; focused: boolean | Error };

function backend(config: Partial<Config> = {}, win: Window = { minimized: false, focused: true }) {
  let nextID = 1;
  const handlers = new Map<string, { handler: number; target: unknown; id: number }[]>();
  const channel = fakeBackend({
    'plugin:event|listen': (args) => {
      const list = handlers.get(args.event as string) ?? [];
      const id = nextID++;
      list.push({ handler: args.handler as number, target: args.target, id });
      handlers.set(args.event as string, list);
      return id;
    },
    'plugin:event|unlisten': (args) => {
      const list = handlers.get(args.event as string) ?? [];
      handlers.set(
        args.event as string,
        list.filter((l) => l.id !== args.eventId),
      );
      return null;
    },
    'plugin:config|get_config': () => makeConfig(config),
    'plugin:config|set_config': () => null,
    'plugin:window|is_minimized': () =>
      win.minimized instanceof Error ? Promise.reject(win.minimized.message) : win.minimized,
    'plugin:window|is_focused': () => (win.focused instanceof Error ? Promise.reject(win.focused.message) : win.focused),
    'plugin:cover|get_cover': () => null,
    'plugin:notification|notify': () => null,
  });
  return {
    ...channel,
    handlers,
    /** Sends an event the way the back end does: to every listener registered for it. */
    send(event: string, payload: unknown) {
      act(() => {
        for (const l of handlers.get(event) ?? []) dispatch(l.handler, JSON.stringify({ event, id: l.id, payload }));
      });
    },
  };
}

const tracks = [makeTrack({ id: 'a', title: 'Alpha', artists: ['X', 'Y'], album: 'Al' }), makeTrack({ id: 'b' })];
const settle = () => act(() => new Promise((r) => setTimeout(r, 20)));

let toasts: { mock: { calls: unknown[][] } };
beforeEach(() => {
  toasts = vi.spyOn(toastManager, 'add');
});
afterEach(() => {
  cleanup();
  setChannel(null);
  vi.restoreAllMocks();
});

describe('PlaybackEventsListener', () => {
  it('starts the tracks of PlaybackStart from the first one, as a library queue, and ignores an empty list', async () => {
    const channel = backend();
    const { player } = makeTestPlayer({ shuffle: true });
    await renderWithPlayer(<PlaybackEventsListener />, player);
    await vi.waitFor(() => expect(channel.handlers.get('PlaybackStart')).toHaveLength(1));
    expect(channel.handlers.get('PlaybackStart')![0]!.target).toEqual({ kind: 'Any' });

    channel.send('PlaybackStart', []);
    expect(player.getQueueCursor()).toBeNull();
    channel.send('PlaybackStart', tracks);
    await vi.waitFor(() => expect(player.isPaused()).toBe(false));
    expect(player.getTrack()!.id).toBe('a');
    expect(player.getQueueOrigin()).toEqual({ type: 'library' });
  });

  it.each([
    ['PlaybackPause', (p: { isPaused(): boolean }) => p.isPaused(), true],
    ['PlaybackPlayPause', (p: { isPaused(): boolean }) => p.isPaused(), true],
    ['PlaybackNext', (p: { getTrack(): { id: string } | null }) => p.getTrack()?.id, 'b'],
    ['PlaybackStop', (p: { getQueue(): unknown[] }) => p.getQueue().length, 0],
  ])('runs the player for %s', async (event, read, expected) => {
    const channel = backend();
    const { player } = makeTestPlayer();
    await player.start(tracks, 'a', { type: 'library' });
    await renderWithPlayer(<PlaybackEventsListener />, player);
    await vi.waitFor(() => expect(channel.handlers.get(event)).toHaveLength(1));
    channel.send(event, null);
    await vi.waitFor(() => expect(read(player)).toBe(expected));
  });

  it('removes every listener once the registrations are done, when unmounted', async () => {
    const channel = backend();
    const { player } = makeTestPlayer();
    const view = await renderWithPlayer(<PlaybackEventsListener />, player);
    view.unmount();
    await vi.waitFor(() => expect(channel.callsOf('plugin:event|unlisten')).toHaveLength(7));
  });
});

describe('ScanProgressListener', () => {
  it('stores the progress for the footer', async () => {
    const channel = backend();
    const { player } = makeTestPlayer();
    await renderWithPlayer(<ScanProgressListener />, player);
    await vi.waitFor(() => expect(channel.handlers.get('LibraryScanProgress')).toHaveLength(1));
    channel.send('LibraryScanProgress', { current: 200, total: 450 });
    expect(useLibraryUIStore.getState().refresh).toEqual({ current: 200, total: 450 });
  });
});

describe('menu events of GlobalShortcuts', () => {
  it('listen on the main window, and JumpToPlayingTrack follows the origin current when it comes', async () => {
    const channel = backend();
    const { player } = makeTestPlayer();
    const { router } = await renderWithPlayer(<GlobalShortcuts />, player, '/settings/library');
    await vi.waitFor(() => expect(channel.handlers.get('JumpToPlayingTrack')).toHaveLength(1));
    expect(channel.handlers.get('GoToLibrary')![0]!.target).toEqual({ kind: 'WebviewWindow', label: 'main' });

    // no queue: nothing
    channel.send('JumpToPlayingTrack', null);
    await settle();
    expect(router.state.location.pathname).toBe('/settings/library');

    await act(() => player.start(tracks, 'a', { type: 'artist', artistID: 'AC/DC' }));
    await vi.waitFor(() => expect(channel.handlers.get('JumpToPlayingTrack')).toHaveLength(1));
    channel.send('JumpToPlayingTrack', null);
    await vi.waitFor(() => expect(router.state.location.pathname).toBe('/artists/AC%2FDC'));

    channel.send('GoToPlaylists', null);
    await vi.waitFor(() => expect(router.state.location.pathname).toBe('/playlists'));
  });

  it.each([
    ['null', null],
    ['an empty list', []],
  ])('AddLibraryFolders with %s does nothing', async (_, payload) => {
    const channel = backend();
    const { player } = makeTestPlayer();
    await renderWithPlayer(<GlobalShortcuts />, player);
    await vi.waitFor(() => expect(channel.handlers.get('AddLibraryFolders')).toHaveLength(1));
    channel.send('AddLibraryFolders', payload);
    await settle();
    expect(channel.callsOf('plugin:config|get_config')).toHaveLength(0);
  });
});

describe('PlayerFeedback', () => {
  it.each([
    [1, MEDIA_ERROR_TEXTS.aborted, 'warning'],
    [2, MEDIA_ERROR_TEXTS.unknown, 'danger'],
    [3, MEDIA_ERROR_TEXTS.corrupt, 'danger'],
    [4, 'The track file could not be found. It may be due to a file move or an unmounted partition.', 'danger'],
  ])('media error %s stops the queue and shows "%s" (%s)', async (code, title, type) => {
    backend();
    const { audio, player } = makeTestPlayer();
    await player.start(tracks, 'a', { type: 'library' });
    await renderWithPlayer(<PlayerFeedback />, player);
    act(() => audio.failWith(code));
    expect(toasts).toHaveBeenCalledWith({ title, type });
    expect(player.getQueue()).toEqual([]);
  });

  it.each([
    ['refuses the play request before it fires "error", as WebKit does', false],
    ['fires "error" before it refuses the play request', true],
  ])('a track whose file is gone gives one toast, its own, when the element %s', async (_, errorEventFirst) => {
    const channel = backend();
    const { audio, player } = makeTestPlayer();
    audio.autoPlay = false;
    await renderWithPlayer(<PlayerFeedback />, player);
    const started = player.start(tracks, 'a', { type: 'library' });
    await audio.playRequested();
    audio.failLoading(4, errorEventFirst);
    await act(() => started);
    await settle();
    expect(toasts.mock.calls).toEqual([[{ title: MEDIA_ERROR_TEXTS.notFound, type: 'danger' }]]);
    expect(channel.logLines()).toEqual([]);
    expect(player.getQueue()).toEqual([]);
  });

  it.each([
    ['on, minimized, not focused', true, { minimized: true, focused: false }, 1],
    ['on, minimized, focused', true, { minimized: true, focused: true }, 0],
    ['on, visible', true, { minimized: false, focused: false }, 0],
    ['off, minimized', false, { minimized: true, focused: false }, 0],
    ['on, the minimized query failing', true, { minimized: new Error('no window'), focused: false }, 0],
  ])('notifications %s: %s notification(s) when a track starts', async (_, notifications, win, count) => {
    const channel = backend({ notifications }, win);
    const { player } = makeTestPlayer();
    await renderWithPlayer(<PlayerFeedback />, player);
    await act(() => player.start(tracks, 'a', { type: 'library' }));
    await settle();
    const sent = channel.callsOf('plugin:notification|notify');
    expect(sent).toHaveLength(count);
    if (count) expect(sent[0]!.args.options).toEqual({ title: 'Alpha', body: 'X, Y\nAl', silent: true });
    if (win.minimized instanceof Error) expect(toasts).toHaveBeenCalledWith({ title: 'no window', type: 'danger' });
  });

  it.each([
    ['on, in the background: the queue view opens', true, false, '/playlists/p1'],
    ['on, focused: nothing moves', true, true, '/library'],
    ['off: nothing moves', false, false, '/library'],
  ])('follow playing track %s', async (_, follow, focused, path) => {
    backend({ audio_follow_playing_track: follow }, { minimized: false, focused });
    const { audio, player } = makeTestPlayer();
    await player.start(tracks, 'a', { type: 'playlist', playlistID: 'p1' });
    const { router } = await renderWithPlayer(<PlayerFeedback />, player, '/library');
    act(() => audio.fire('ended'));
    await settle();
    expect(router.state.location.pathname).toBe(path);
    expect(player.getTrack()!.id).toBe('b');
  });

  it('never navigates for a queue opened from files', async () => {
    backend({ audio_follow_playing_track: true }, { minimized: false, focused: false });
    const { audio, player } = makeTestPlayer();
    await player.start(tracks, 'a', { type: 'file_associations' });
    const { router } = await renderWithPlayer(<PlayerFeedback />, player, '/library');
    act(() => audio.fire('ended'));
    await settle();
    expect(router.state.location.pathname).toBe('/library');
  });
});
