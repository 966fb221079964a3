import { act, cleanup } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { makeTestPlayer, renderWithPlayer } from '../hooks/usePlayerState.testing';
import { setChannel } from '../shell/core';
import { fakeBackend } from '../test/fakeChannel';
import { makeConfig, makeTrack } from '../test/fixtures';
import GlobalShortcuts, { ADD_FOLDER_PICKER_TITLE } from './GlobalShortcuts';
import PlaybackKeys from './PlaybackKeys';

afterEach(() => {
  cleanup();
  setChannel(null);
  window.__PELLORY_PLATFORM = 'linux';
  document.body.innerHTML = '';
});

const press = (key: string, init: KeyboardEventInit = {}, target: Element = document.body) => {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init });
  act(() => {
    target.dispatchEvent(event);
  });
  return event;
};

async function playing(at = 30) {
  const made = makeTestPlayer();
  await made.player.start([makeTrack({ id: 'a' }), makeTrack({ id: 'b' })], 'a', { type: 'playlist', playlistID: 'p9' });
  made.audio.currentTime = at;
  return made;
}

describe('PlaybackKeys', () => {
  it('Space toggles playback once per press and keeps the page from scrolling; Control+Space too', async () => {
    const { audio, player } = await playing();
    await renderWithPlayer(<PlaybackKeys />, player);
    const event = press(' ');
    expect(event.defaultPrevented).toBe(true);
    expect(audio.paused).toBe(true);
    press(' ', { ctrlKey: true });
    await vi.waitFor(() => expect(audio.paused).toBe(false));
    expect(audio.playCalls).toBe(2);
  });

  it.each(['input', 'textarea', 'select'])('ignores keys typed into a %s', async (tag) => {
    const { audio, player } = await playing();
    await renderWithPlayer(<PlaybackKeys />, player);
    const field = document.body.appendChild(document.createElement(tag));
    const event = press(' ', {}, field);
    expect(event.defaultPrevented).toBe(false);
    expect(audio.paused).toBe(false);
  });

  it.each([' ', 'ArrowLeft', 'ArrowRight'])(
    'leaves "%s" to a control in the page that took it (a playlist row picked up for a keyboard drag)',
    async (key) => {
      const { audio, player } = await playing();
      await renderWithPlayer(<PlaybackKeys />, player);
      const row = document.body.appendChild(document.createElement('li'));
      row.addEventListener('keydown', (event) => event.preventDefault());
      press(key, {}, row);
      expect(audio.paused).toBe(false);
      expect(audio.currentTime).toBe(30);
    },
  );

  it.each<[string, string, number, number, KeyboardEventInit]>([
    ['ArrowLeft at 30 s', 'ArrowLeft', 30, 20, {}],
    ['ArrowLeft at 4 s', 'ArrowLeft', 4, 0, {}],
    ['Shift+ArrowLeft', 'ArrowLeft', 30, 20, { shiftKey: true }],
    ['ArrowRight', 'ArrowRight', 30, 40, {}],
  ])('%s seeks by 10 s', async (_, key, at, expected, init) => {
    const { audio, player } = await playing(at);
    await renderWithPlayer(<PlaybackKeys />, player);
    expect(press(key, init).defaultPrevented).toBe(true);
    expect(audio.currentTime).toBe(expected);
  });

  it.each([
    [true, 'plugin:app-menu|hide'],
    [false, 'plugin:app-menu|show'],
  ])('Alt with menu_bar_visible %s calls %s, auto-repeated presses included', async (visible, command) => {
    const backend = fakeBackend({
      'plugin:config|get_config': () => makeConfig({ menu_bar_visible: visible }),
      'plugin:app-menu|hide': () => null,
      'plugin:app-menu|show': () => null,
    });
    const { player } = makeTestPlayer();
    await renderWithPlayer(<PlaybackKeys />, player);
    expect(press('Alt').defaultPrevented).toBe(false);
    press('Alt', { repeat: true });
    await vi.waitFor(() => expect(backend.callsOf(command)).toHaveLength(2));
  });
});

describe('GlobalShortcuts', () => {
  function backend(picked: string | null = null) {
    return fakeBackend({
      'plugin:event|listen': () => 1,
      'plugin:event|unlisten': () => null,
      'plugin:dialog|open': () => picked,
      'plugin:config|get_config': () => makeConfig({ library_folders: ['/old'] }),
      'plugin:config|set_config': () => null,
      'plugin:database|scan_library': () => ({ track_count: 0, track_failures: 0, playlist_count: 0, playlist_failures: 0 }),
    });
  }

  it.each([
    ['l', '/library'],
    ['p', '/playlists'],
    [',', '/settings/library'],
  ])('Control+%s opens %s', async (key, path) => {
    backend();
    const { player } = makeTestPlayer();
    const { router } = await renderWithPlayer(<GlobalShortcuts />, player, '/artists/presets/compilations');
    press(key, { ctrlKey: true });
    await vi.waitFor(() => expect(router.state.location.pathname).toBe(path));
    expect(router.history.length).toBe(2);
  });

  it.each([
    ['Control+Shift+L', 'L', { ctrlKey: true, shiftKey: true }, 'linux'],
    ['l without Control', 'l', {}, 'linux'],
    ['Control+L on macOS', 'l', { ctrlKey: true }, 'macos'],
    ['Command+L on macOS', 'l', { metaKey: true }, 'macos'],
  ])('%s does nothing', async (_, key, init, platform) => {
    window.__PELLORY_PLATFORM = platform;
    backend();
    const { player } = makeTestPlayer();
    const { router } = await renderWithPlayer(<GlobalShortcuts />, player, '/playlists');
    press(key, init);
    await new Promise((r) => setTimeout(r, 10));
    expect(router.state.location.pathname).toBe('/playlists');
  });

  it('Control+T jumps to the playing queue, replacing the history entry', async () => {
    backend();
    const { player } = await playing();
    const { router } = await renderWithPlayer(<GlobalShortcuts />, player, '/library');
    press('t', { ctrlKey: true });
    await vi.waitFor(() => expect(router.state.location.pathname).toBe('/playlists/p9'));
    expect(router.state.location.search).toEqual({ jump_to_playing_track: true });
    expect(router.history.length).toBe(1);
  });

  it.each([
    ['a cancelled picker changes nothing', null, 0],
    ['a chosen folder is added and scanned', '/music/new', 1],
  ])('Control+O: %s', async (_, picked, writes) => {
    const channel = backend(picked);
    const { player } = makeTestPlayer();
    await renderWithPlayer(<GlobalShortcuts />, player);
    expect(press('o', { ctrlKey: true }).defaultPrevented).toBe(true);
    await vi.waitFor(() => expect(channel.callsOf('plugin:dialog|open')).toHaveLength(1));
    expect(channel.callsOf('plugin:dialog|open')[0]!.args).toEqual({
      options: { directory: true, multiple: false, title: ADD_FOLDER_PICKER_TITLE },
    });
    await new Promise((r) => setTimeout(r, 20));
    expect(channel.callsOf('plugin:config|set_config')).toHaveLength(writes);
    expect(channel.callsOf('plugin:database|scan_library')).toHaveLength(writes);
    if (writes) {
      expect(
        (channel.callsOf('plugin:config|set_config')[0]!.args.config as { library_folders: string[] }).library_folders,
      ).toEqual(['/music/new', '/old']);
    }
  });
});
