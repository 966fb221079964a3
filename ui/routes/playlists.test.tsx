import { act, cleanup, configure, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import player from '../lib/player';
import { resetInitialisedForTests } from '../lib/SettingsAPI';
import { dispatch, setChannel } from '../shell/core';
import { INITIAL_LIBRARY_UI_STATE, useLibraryUIStore } from '../stores/store';
import { makeTrack } from '../test/fixtures';
import { playlistStore } from '../test/playlistStore';
import type { Playlist, Track } from '../types/backend';
import { frameBackend, renderApp, type Backend } from './renderApp.testutil';

// the first visit of a route fetches its module; under a loaded machine that can take a while
configure({ asyncUtilTimeout: 5000 });

const library: Track[] = [
  makeTrack({ id: 'a', title: 'Alpha', duration: 10 }),
  makeTrack({ id: 'b', title: 'Bravo', duration: 20 }),
  makeTrack({ id: 'c', title: 'Charlie', duration: 30 }),
];

/** The frame's back end with playlists kept in memory, answering as the library does. */
function playlistsBackend(initial: Playlist[]) {
  const { playlists, answers } = playlistStore(initial);
  const backend = frameBackend({
    ...answers,
    'plugin:database|get_all_tracks': () => library,
    // each library track once, at its first occurrence; unknown ids left out
    'plugin:database|get_tracks': ({ ids }) =>
      [...new Set(ids as string[])].flatMap((id) => library.filter((t) => t.id === id)),
    'plugin:database|export_playlist': () => null,
    'plugin:menu|new': () => 1,
    'plugin:menu|popup': () => null,
  });
  return { backend, playlists };
}

type WireItem = { kind: string; id?: string; text?: string; items?: WireItem[] };

/** Chooses an item of the native menu popped up last. */
function chooseMenuItem(backend: Backend, text: string) {
  const call = backend.callsOf('plugin:menu|new').at(-1)!;
  const flat = (items: WireItem[]): WireItem[] => items.flatMap((i) => [i, ...flat(i.items ?? [])]);
  const item = flat(call.args.items as WireItem[]).find((i) => i.text === text);
  if (!item) throw new Error(`no menu item "${text}" in ${JSON.stringify(call.args.items)}`);
  act(() => dispatch(call.args.handler as number, JSON.stringify(item.id)));
}

async function openMenuOf(backend: Backend, label: string) {
  const before = backend.callsOf('plugin:menu|new').length;
  fireEvent.contextMenu(screen.getByRole('link', { name: label }));
  await waitFor(() => expect(backend.callsOf('plugin:menu|new').length).toBe(before + 1));
}

const renameInput = () => {
  const input = document.querySelector<HTMLInputElement>('nav input');
  if (!input) throw new Error('no rename field');
  return input;
};
const mix = (id: string, name: string, tracks: string[] = []): Playlist => ({ id, name, tracks, import_path: null });
const sideNames = () =>
  screen
    .getAllByRole('link')
    .filter((l) => l.getAttribute('href')?.includes('/playlists/'))
    .map((l) => l.textContent);
const rowIds = () => screen.queryAllByRole('option').map((row) => row.getAttribute('data-track-id'));

beforeEach(() => {
  resetInitialisedForTests();
  sessionStorage.clear();
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(600);
  useLibraryUIStore.setState({ ...INITIAL_LIBRARY_UI_STATE });
  vi.spyOn(player, 'getQueueOrigin').mockReturnValue(null);
});

afterEach(() => {
  cleanup();
  setChannel(null);
  vi.restoreAllMocks();
});

describe('playlists area', () => {
  it('without playlists shows the notice, and "create one now" opens a new playlist', async () => {
    const { backend } = playlistsBackend([]);
    const router = await renderApp('/playlists');
    expect(await screen.findByText("You haven't created any playlist yet")).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'create one now' }));
    await waitFor(() => expect(router.state.location.pathname).toBe('/playlists/new-1'));
    expect(backend.callsOf('plugin:database|create_playlist')[0]!.args).toEqual({ name: 'New playlist', ids: [] });
    expect(await screen.findByText('Empty playlist')).toBeTruthy();
  });

  it('"+" twice makes two playlists named "New playlist"', async () => {
    playlistsBackend([mix('p1', 'Mix')]);
    const router = await renderApp('/playlists');
    const plus = await screen.findByRole('button', { name: 'New Playlist' });
    fireEvent.click(plus);
    await waitFor(() => expect(router.state.location.pathname).toBe('/playlists/new-1'));
    fireEvent.click(plus);
    await waitFor(() => expect(router.state.location.pathname).toBe('/playlists/new-2'));
    await waitFor(() => expect(sideNames()).toEqual(['Mix', 'New playlist', 'New playlist']));
  });

  it('shows the open playlist once per library track, in playlist order, and its status', async () => {
    playlistsBackend([mix('p1', 'Mix', ['c', 'a', 'ghost', 'c'])]);
    await renderApp('/playlists/p1');
    await waitFor(() => expect(rowIds()).toEqual(['c', 'a']));
    expect(useLibraryUIStore.getState().tracksStatus).toEqual({ count: 2, duration: 40 });

    act(() => useLibraryUIStore.setState({ search: 'zzz' }));
    expect(screen.getByText('Your search returned no results')).toBeTruthy();
  });

  it('a keyboard drag (Space, arrows, Space) moves a row and writes the new order', async () => {
    const { backend } = playlistsBackend([mix('p1', 'Mix', ['a', 'b', 'c'])]);
    // jsdom lays nothing out: each row reports the place its style gives it, so the drag kit's
    // keyboard steps find the row below
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      const top = this.hasAttribute('data-track-id') ? parseFloat(this.style.top) : 0;
      const height = this.hasAttribute('data-track-id') ? 30 : 600;
      return { x: 0, y: top, top, left: 0, width: 800, height, bottom: top + height, right: 800, toJSON: () => ({}) };
    });
    await renderApp('/playlists/p1');
    await waitFor(() => expect(rowIds()).toEqual(['a', 'b', 'c']));
    const first = document.querySelector<HTMLElement>('[data-track-id="a"]')!;
    first.focus();
    // the kit listens for the drag's keys from the next task on
    const press = async (target: Element | Document, code: string) => {
      fireEvent.keyDown(target, { code, key: code === 'Space' ? ' ' : code });
      await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
    };
    await press(first, 'Space');
    await press(document, 'ArrowDown');
    await press(document, 'ArrowDown');
    await press(document, 'Space');
    await waitFor(() => expect(backend.callsOf('plugin:database|set_playlist_tracks')).toHaveLength(1));
    expect(backend.callsOf('plugin:database|set_playlist_tracks')[0]!.args).toMatchObject({
      id: 'p1',
      tracks: ['b', 'c', 'a'],
    });
    await waitFor(() => expect(rowIds()).toEqual(['b', 'c', 'a']));
  });

  it('a playlist of unknown ids only is an empty playlist with a link to the library', async () => {
    playlistsBackend([mix('p1', 'Ghosts', ['x', 'y'])]);
    await renderApp('/playlists/p1');
    expect(await screen.findByText('Empty playlist')).toBeTruthy();
    expect(screen.getByRole('link', { name: 'library view' }).getAttribute('href')).toContain('/library');
  });

  it('renames inline with Enter, sending the text as typed; Escape sends nothing', async () => {
    const { backend } = playlistsBackend([mix('p1', 'Mix')]);
    await renderApp('/playlists/p1');
    await openMenuOf(backend, 'Mix');
    chooseMenuItem(backend, 'Rename');
    const input = await screen.findByDisplayValue('Mix');
    fireEvent.change(input, { target: { value: 'Road trip ' } });
    fireEvent.keyDown(input, { code: 'Enter' });
    await waitFor(() => expect(sideNames()).toEqual(['Road trip ']));
    expect(backend.callsOf('plugin:database|rename_playlist')[0]!.args).toEqual({ id: 'p1', name: 'Road trip ' });

    await openMenuOf(backend, 'Road trip');
    chooseMenuItem(backend, 'Rename');
    const again = await waitFor(() => renameInput());
    expect(again.value).toBe('Road trip ');
    fireEvent.keyDown(again, { code: 'Escape' });
    expect(backend.callsOf('plugin:database|rename_playlist')).toHaveLength(1);
  });

  it('duplicates with the same list and exports through the back end', async () => {
    const { backend, playlists } = playlistsBackend([mix('p1', 'Mix', ['a', 'a', 'ghost'])]);
    const router = await renderApp('/playlists/p1');
    await openMenuOf(backend, 'Mix');
    chooseMenuItem(backend, 'Duplicate');
    await waitFor(() => expect(sideNames()).toEqual(['Copy of Mix', 'Mix']));
    expect(playlists.get('new-1')!.tracks).toEqual(['a', 'a', 'ghost']);
    expect(router.state.location.pathname).toBe('/playlists/p1');

    await openMenuOf(backend, 'Mix');
    chooseMenuItem(backend, 'Export');
    await waitFor(() => expect(backend.callsOf('plugin:database|export_playlist')[0]!.args).toEqual({ id: 'p1' }));
  });

  it('deleting the open playlist opens the first remaining one, then the empty notice', async () => {
    const { backend } = playlistsBackend([mix('p1', 'A list'), mix('p2', 'B list')]);
    vi.mocked(player.getQueueOrigin).mockReturnValue({ type: 'playlist', playlistID: 'p2' });
    const router = await renderApp('/playlists/p2');
    await openMenuOf(backend, 'B list');
    chooseMenuItem(backend, 'Delete');
    await waitFor(() => expect(router.state.location.pathname).toBe('/playlists/p1'));
    await waitFor(() => expect(sideNames()).toEqual(['A list']));
    await openMenuOf(backend, 'A list');
    chooseMenuItem(backend, 'Delete');
    expect(await screen.findByText("You haven't created any playlist yet")).toBeTruthy();
    expect(router.state.location.pathname).toBe('/playlists');
  });

  it('moving from one playlist to another reads the list again, so the side list and the menus follow', async () => {
    const { backend, playlists } = playlistsBackend([mix('p1', 'A list', ['a']), mix('p2', 'B list', ['b'])]);
    const router = await renderApp('/playlists/p1');
    await waitFor(() => expect(sideNames()).toEqual(['A list', 'B list']));
    // changed behind the page's back (another view's menu, a scan): no refresh of this area ran
    playlists.set('p3', mix('p3', 'C list'));
    playlists.delete('p2');
    const before = backend.callsOf('plugin:database|get_all_playlists').length;
    await act(() => router.navigate({ to: '/playlists/$playlistID', params: { playlistID: 'p3' } }));
    await waitFor(() => expect(sideNames()).toEqual(['A list', 'C list']));
    expect(backend.callsOf('plugin:database|get_all_playlists').length).toBeGreaterThan(before);
    expect(await screen.findByText('Empty playlist')).toBeTruthy();
    expect(router.state.matches.find((m) => m.routeId === '/playlists')!.loaderData).toEqual({
      playlists: [mix('p1', 'A list', ['a']), mix('p3', 'C list')],
    });
  });

  it('"Remove from playlist" removes every occurrence of the selected track', async () => {
    const { backend, playlists } = playlistsBackend([mix('p1', 'Mix', ['a', 'b', 'a'])]);
    await renderApp('/playlists/p1');
    await waitFor(() => expect(rowIds()).toEqual(['a', 'b']));
    const row = screen.getAllByRole('option')[0]!;
    fireEvent.mouseDown(row, { button: 2 });
    fireEvent.contextMenu(row);
    await waitFor(() => expect(backend.callsOf('plugin:menu|new').length).toBe(1));
    chooseMenuItem(backend, 'Remove from playlist');
    await waitFor(() => expect(playlists.get('p1')!.tracks).toEqual(['b']));
    await waitFor(() => expect(rowIds()).toEqual(['b']));
  });
});
