import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import player from '../lib/player';
import { CONFIG_KEY } from '../lib/queries';
import { setChannel } from '../shell/core';
import { useLibraryUIStore, INITIAL_LIBRARY_UI_STATE } from '../stores/store';
import { makeTrack } from '../test/fixtures';
import type { Track } from '../types/backend';
import { frameBackend, makeConfig, renderApp, tabStopRows } from './renderApp.testutil';

const library: Track[] = [
  makeTrack({ id: 'm', title: 'Mambo', artists: ['Zoé'], album: 'Z1', genres: ['Latin'], duration: 200 }),
  makeTrack({ id: 'b', title: 'Blue', artists: ['Beyoncé'], album: 'B1', genres: ['Pop'], duration: 100 }),
  makeTrack({ id: 'a', title: 'Ant', artists: ['Abba'], album: 'A1', genres: ['Pop', 'Rock'], duration: 65 }),
];

function rowIds(): string[] {
  return screen.queryAllByRole('option').map((row) => row.getAttribute('data-track-id')!);
}

beforeEach(() => {
  sessionStorage.clear();
  // jsdom lays nothing out: give the list a visible height so the virtualizer draws rows
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(600);
  useLibraryUIStore.setState({ ...INITIAL_LIBRARY_UI_STATE });
});

afterEach(() => {
  cleanup();
  setChannel(null);
  vi.restoreAllMocks();
});

/** The library view of `tracks` with a back end that answers the native menu's calls, once its first rows show. */
async function libraryWithMenus(tracks: Track[]) {
  const backend = frameBackend({
    'plugin:database|get_all_tracks': () => tracks,
    'plugin:menu|new': () => 7,
    'plugin:menu|popup': () => null,
  });
  await renderApp('/library');
  await waitFor(() => expect(rowIds()).toContain(tracks[0]!.id));
  return { backend, rows: screen.getAllByRole('option') };
}

describe('library view', () => {
  it('lists the library sorted by the stored order, filters it and publishes the count', async () => {
    frameBackend({ 'plugin:database|get_all_tracks': () => library });
    await renderApp('/library');
    await waitFor(() => expect(rowIds()).toEqual(['a', 'b', 'm']));
    expect(useLibraryUIStore.getState().tracksStatus).toEqual({ count: 3, duration: 365 });

    act(() => useLibraryUIStore.setState({ search: 'BEYONCE' }));
    expect(rowIds()).toEqual(['b']);
    expect(useLibraryUIStore.getState().tracksStatus).toEqual({ count: 1, duration: 100 });

    act(() => useLibraryUIStore.setState({ search: 'pop,rock' }));
    expect(rowIds()).toEqual(['a']);

    act(() => useLibraryUIStore.setState({ search: '   ' }));
    expect(screen.getByText('Your search returned no results')).toBeTruthy();
  });

  it('re-sorts at once when a header is pressed and writes both sort keys', async () => {
    const backend = frameBackend({ 'plugin:database|get_all_tracks': () => library });
    await renderApp('/library');
    await waitFor(() => expect(rowIds()).toHaveLength(3));
    const header = screen.getByRole('group', { name: 'Track list sorting options' });

    fireEvent.click(within(header).getByRole('button', { name: 'Title' }));
    await waitFor(() => expect(rowIds()).toEqual(['a', 'b', 'm']));
    const chevrons = () =>
      within(header)
        .getAllByRole('button')
        .filter((cell) => cell.querySelector('svg'))
        .map((cell) => cell.textContent);
    await waitFor(() => expect(chevrons()).toEqual(['Title']));
    fireEvent.click(within(header).getByRole('button', { name: 'Title' }));
    await waitFor(() => expect(rowIds()).toEqual(['m', 'b', 'a']));
    fireEvent.click(within(header).getByRole('button', { name: 'Duration' }));
    await waitFor(() => expect(rowIds()).toEqual(['a', 'b', 'm']));

    await waitFor(() => expect(backend.callsOf('plugin:config|set_config')).toHaveLength(3));
    const written = backend.callsOf('plugin:config|set_config').map((c) => {
      const config = c.args.config as { library_sort_by: string; library_sort_order: string };
      return `${config.library_sort_by} ${config.library_sort_order}`;
    });
    expect(written).toEqual(['Title Asc', 'Title Dsc', 'Duration Asc']);
    // the playing column never sorts
    expect((within(header).getAllByRole('button')[0] as HTMLButtonElement).disabled).toBe(true);
  });

  it('after a re-sort the selection and the playing mark follow their tracks; the playing row keeps its element', async () => {
    frameBackend({ 'plugin:database|get_all_tracks': () => library });
    vi.spyOn(player, 'getState').mockReturnValue({ ...player.getState(), queue: [library[0]!], queueCursor: 0 });
    await renderApp('/library');
    await waitFor(() => expect(rowIds()).toEqual(['a', 'b', 'm']));
    const rowOf = (id: string) => document.querySelector(`[data-track-id="${id}"]`) as HTMLElement;
    const playingRow = rowOf('m');
    fireEvent.mouseDown(rowOf('a'), { button: 0 });
    const header = screen.getByRole('group', { name: 'Track list sorting options' });

    fireEvent.click(within(header).getByRole('button', { name: 'Title' }));
    fireEvent.click(within(header).getByRole('button', { name: 'Title' }));
    await waitFor(() => expect(rowIds()).toEqual(['m', 'b', 'a']));
    const rows = screen.getAllByRole('option');
    expect(rows.map((row) => row.getAttribute('aria-selected'))).toEqual(['false', 'false', 'true']);
    expect(rows.map((row) => row.getAttribute('data-is-playing'))).toEqual(['true', 'false', 'false']);
    expect(rowOf('m')).toBe(playingRow);
    expect(rowOf('m').querySelector('button')).not.toBeNull();
    // each row sits at its new position
    expect(['m', 'b', 'a'].map((id) => rowOf(id).style.top)).toEqual(['0px', '30px', '60px']);

    // a press after the re-sort acts on the track now shown in that place
    fireEvent.mouseDown(rows[0]!, { button: 0 });
    expect(screen.getAllByRole('option').map((row) => row.getAttribute('aria-selected'))).toEqual(['true', 'false', 'false']);
  });

  it('selects with the keyboard and plays from the first selected row with Enter', async () => {
    frameBackend({ 'plugin:database|get_all_tracks': () => library });
    const start = vi.spyOn(player, 'start').mockResolvedValue(undefined);
    await renderApp('/library');
    await waitFor(() => expect(rowIds()).toHaveLength(3));
    const rows = screen.getAllByRole('option');

    fireEvent.mouseDown(rows[1]!, { button: 0 });
    fireEvent.keyDown(rows[1]!, { key: 'ArrowDown', shiftKey: true });
    expect(rows.map((row) => row.getAttribute('aria-selected'))).toEqual(['false', 'true', 'true']);
    fireEvent.keyDown(rows[2]!, { key: 'ArrowUp', shiftKey: true });
    expect(rows.map((row) => row.getAttribute('aria-selected'))).toEqual(['true', 'true', 'true']);
    fireEvent.mouseDown(rows[0]!, { button: 0, ctrlKey: true });
    expect(rows.map((row) => row.getAttribute('aria-selected'))).toEqual(['false', 'true', 'true']);

    fireEvent.keyDown(rows[2]!, { key: 'Enter' });
    expect(start).toHaveBeenCalledWith([library[2], library[1], library[0]], 'b', { type: 'library' });

    fireEvent.doubleClick(rows[2]!);
    expect(start).toHaveBeenLastCalledWith(expect.any(Array), 'm', { type: 'library' });
  });

  it('is one stop of the Tab key: the focused row, else the first selected row shown, else the first row', async () => {
    frameBackend({ 'plugin:database|get_all_tracks': () => library });
    await renderApp('/library');
    await waitFor(() => expect(rowIds()).toEqual(['a', 'b', 'm']));
    const rowOf = (id: string) => document.querySelector<HTMLElement>(`[data-track-id="${id}"]`)!;

    // nothing selected: the first row
    expect(tabStopRows()).toEqual(['a']);
    // selected by the mouse, the focus elsewhere: the first selected row in list order
    fireEvent.mouseDown(rowOf('m'), { button: 0 });
    fireEvent.mouseDown(rowOf('b'), { button: 0, ctrlKey: true });
    expect(tabStopRows()).toEqual(['b']);
    // the focus in the list: the focused row, which the arrow keys move with the selection
    act(() => rowOf('a').focus());
    expect(tabStopRows()).toEqual(['a']);
    fireEvent.keyDown(rowOf('a'), { key: 'ArrowDown' });
    expect(document.activeElement).toBe(rowOf('m'));
    expect(tabStopRows()).toEqual(['m']);
    // leaving the list: the selection's row is where the Tab key comes back in
    act(() => rowOf('m').blur());
    expect(tabStopRows()).toEqual(['m']);
    // a selection the search hides: the first row shown
    act(() => useLibraryUIStore.setState({ search: 'ant' }));
    expect(tabStopRows()).toEqual(['a']);
    act(() => useLibraryUIStore.setState({ search: '' }));
    expect(tabStopRows()).toEqual(['m']);
  });

  it.each([
    { name: 'the playing indicator, when another track plays', focused: 'indicator', then: 'another track', lands: 'row' },
    { name: 'the playing indicator, when playback ends', focused: 'indicator', then: 'no track', lands: 'row' },
    { name: 'a row, when its track is filtered out', focused: 'row', then: 'a search', lands: 'frame' },
  ])('keeps the focus in the list when $name', async ({ focused, then, lands }) => {
    frameBackend({ 'plugin:database|get_all_tracks': () => library });
    const state = player.getState();
    const getState = vi.spyOn(player, 'getState').mockReturnValue({ ...state, queue: [library[0]!], queueCursor: 0 });
    await renderApp('/library');
    await waitFor(() => expect(rowIds()).toEqual(['a', 'b', 'm']));
    const playingRow = document.querySelector<HTMLElement>('[data-track-id="m"]')!;
    act(() => (focused === 'row' ? playingRow : playingRow.querySelector('button')!).focus());

    act(() => {
      if (then === 'a search') {
        useLibraryUIStore.setState({ search: 'blue' });
        return;
      }
      const queue = then === 'another track' ? [library[0]!, library[1]!] : [];
      getState.mockReturnValue({ ...state, queue, queueCursor: queue.length === 0 ? null : 1 });
      player.emit('stateChange', player.getState());
    });

    const frame = screen.getByRole('listbox').parentElement!;
    await waitFor(() => expect(document.activeElement).toBe(lands === 'row' ? playingRow : frame));
    // the row that held the indicator stayed in the page without it
    if (lands === 'row') expect(playingRow.isConnected && playingRow.querySelector('button') === null).toBe(true);
  });

  it('keeps the row where the Tab key enters in the page, however far the list scrolled from it', async () => {
    const long = Array.from({ length: 200 }, (_, i) => makeTrack({ id: `t${i}`, title: `Tune ${String(i).padStart(3, '0')}` }));
    frameBackend({ 'plugin:database|get_all_tracks': () => long });
    await renderApp('/library');
    await waitFor(() => expect(rowIds()).toContain('t0'));
    const frame = screen.getByRole('listbox').parentElement!;
    // the 150th row selected by the keyboard far down the list (the first key selects the first row),
    // then the focus leaves the list
    act(() => document.querySelector<HTMLElement>('[data-track-id="t0"]')!.focus());
    for (let i = 0; i < 150; i++) fireEvent.keyDown(document.activeElement!, { key: 'ArrowDown' });
    expect(document.activeElement!.getAttribute('data-track-id')).toBe('t149');
    act(() => (document.activeElement as HTMLElement).blur());
    act(() => {
      frame.scrollTop = 0;
      frame.dispatchEvent(new Event('scroll'));
    });
    await waitFor(() => expect(rowIds()).toContain('t0'));
    expect(tabStopRows()).toEqual(['t149']);
    expect(rowIds()).not.toContain('t100');
  });

  it('opens the native menu for the selection on a right-click', async () => {
    const backend = frameBackend({
      'plugin:database|get_all_tracks': () => library,
      'plugin:database|get_all_playlists': () => [{ id: 'p', name: 'Mix', tracks: [], import_path: null }],
      'plugin:menu|new': () => 7,
      'plugin:menu|popup': () => null,
    });
    await renderApp('/library');
    await waitFor(() => expect(rowIds()).toHaveLength(3));
    const rows = screen.getAllByRole('option');
    fireEvent.mouseDown(rows[0]!, { button: 0 });
    fireEvent.mouseDown(rows[2]!, { button: 0, shiftKey: true });
    fireEvent.mouseDown(rows[1]!, { button: 2 });
    fireEvent.contextMenu(rows[1]!);
    await waitFor(() => expect(backend.callsOf('plugin:menu|popup')).toHaveLength(1));
    const items = backend.callsOf('plugin:menu|new')[0]!.args.items as Array<{
      text?: string;
      items?: Array<{ text?: string }>;
    }>;
    expect(items[0]!.text).toBe('3 tracks selected');
    expect(items.find((item) => item.text === 'Add to playlist')!.items!.map((item) => item.text)).toEqual([
      'Create new playlist...',
      undefined,
      'Mix',
    ]);
    expect(items.some((item) => item.text === 'Search for "Beyoncé"')).toBe(true);
  });

  // A menu key on the focused row, then the web view's own answer to it aimed at the next row down (as it
  // is at a page zoom above 100 %), then a right press on the last row. Each menu: where it opens (the
  // keyboard's at a place, a right press's at the pointer), its count and the track its Copy item names.
  type Menu = { at: boolean; count: string; copy: string };
  const rightPressMenu: Menu = { at: false, count: '1 track selected', copy: 'Mambo' };
  it.each<{ name: string; key: { key: string; shiftKey?: boolean; repeat?: boolean }; menus: Menu[] }>([
    {
      name: 'Shift+F10 on a selected row: its menu, for the selection',
      key: { key: 'F10', shiftKey: true },
      menus: [{ at: true, count: '2 tracks selected', copy: 'Blue' }, rightPressMenu],
    },
    {
      name: 'the Menu key on a selected row: its menu, for the selection',
      key: { key: 'ContextMenu' },
      menus: [{ at: true, count: '2 tracks selected', copy: 'Blue' }, rightPressMenu],
    },
    { name: 'a repeat of the held Menu key: no menu', key: { key: 'ContextMenu', repeat: true }, menus: [rightPressMenu] },
  ])('$name', async ({ key, menus }) => {
    const { backend, rows } = await libraryWithMenus(library);
    fireEvent.mouseDown(rows[0]!, { button: 0 });
    fireEvent.mouseDown(rows[1]!, { button: 0, ctrlKey: true });
    act(() => rows[1]!.focus());

    fireEvent.keyDown(rows[1]!, key);
    fireEvent.contextMenu(rows[2]!);
    fireEvent.mouseDown(rows[2]!, { button: 2 });
    fireEvent.contextMenu(rows[2]!);

    await waitFor(() => expect(backend.callsOf('plugin:menu|popup')).toHaveLength(menus.length));
    const shown = backend.callsOf('plugin:menu|new').map((call, i) => {
      const items = call.args.items as Array<{ text?: string }>;
      return {
        at: 'at' in backend.callsOf('plugin:menu|popup')[i]!.args,
        count: items[0]!.text,
        copy: items.find((item) => item.text?.startsWith('Copy '))!.text!.slice(6, -1),
      };
    });
    expect(shown).toEqual(menus);
  });

  it('selects the focused row alone for a menu key when the selection does not hold it', async () => {
    const { backend, rows } = await libraryWithMenus(library);
    fireEvent.mouseDown(rows[0]!, { button: 0 });
    act(() => rows[2]!.focus());
    fireEvent.keyDown(rows[2]!, { key: 'ContextMenu' });
    await waitFor(() => expect(backend.callsOf('plugin:menu|popup')).toHaveLength(1));
    expect((backend.callsOf('plugin:menu|new')[0]!.args.items as Array<{ text?: string }>)[0]!.text).toBe('1 track selected');
    expect(screen.getAllByRole('option').map((row) => row.getAttribute('aria-selected'))).toEqual(['false', 'false', 'true']);
  });

  it('brings a focused row scrolled out of view back for its menu key, below the column titles', async () => {
    const tracks = Array.from({ length: 100 }, (_, i) => makeTrack({ id: `t${i}`, title: `T${String(i).padStart(3, '0')}` }));
    const { backend } = await libraryWithMenus(tracks);
    const frame = document.querySelector<HTMLElement>('[data-list-frame]')!;
    fireEvent.mouseDown(screen.getAllByRole('option')[0]!, { button: 0 });
    act(() => screen.getAllByRole('option')[0]!.focus());
    for (let i = 0; i < 80; i++) fireEvent.keyDown(document.activeElement!, { key: 'ArrowDown' });
    expect(document.activeElement!.getAttribute('data-track-id')).toBe('t80');
    act(() => {
      frame.scrollTop = 0;
      frame.dispatchEvent(new Event('scroll'));
    });

    fireEvent.keyDown(document.activeElement!, { key: 'F10', shiftKey: true });
    await waitFor(() => expect(backend.callsOf('plugin:menu|popup')).toHaveLength(1));
    // as the arrow keys bring it: its bottom at the frame's (600 px) less the end padding
    expect(frame.scrollTop).toBe(81 * 30 - 600 + 22);
    const items = backend.callsOf('plugin:menu|new')[0]!.args.items as Array<{ text?: string }>;
    expect(items.some((item) => item.text === 'Copy "T080"')).toBe(true);
  });

  it.each<[string, Partial<typeof INITIAL_LIBRARY_UI_STATE>, Track[], string]>([
    ['an empty library', {}, [], 'There is no music in your library'],
    ['a search without results', { search: 'x' }, [], 'Your search returned no results'],
    ['a running scan', { refreshing: true }, library, 'Your library is being scanned'],
  ])('shows the notice for %s', async (_name, state, tracks, text) => {
    frameBackend({ 'plugin:database|get_all_tracks': () => tracks });
    useLibraryUIStore.setState(state);
    await renderApp('/library');
    await waitFor(() => expect(screen.getByText(text)).toBeTruthy());
    expect(rowIds()).toEqual([]);
  });

  it('links the empty-library notice to the library settings', async () => {
    frameBackend();
    await renderApp('/library');
    const link = await screen.findByRole('link', { name: 'add your music here' });
    expect(link.getAttribute('href')).toBe('/settings/library');
  });

  it('starts at the remembered scroll offset and uses compact rows when asked', async () => {
    sessionStorage.setItem('scroll-/library', '48');
    frameBackend({ 'plugin:database|get_all_tracks': () => library });
    const router = await renderApp('/library');
    await waitFor(() => expect(rowIds()).toHaveLength(3));
    act(() => {
      router.options.context.queryClient.setQueryData(CONFIG_KEY, makeConfig({ track_view_density: 'compact' }));
    });
    await waitFor(() => expect(screen.getAllByRole('option').map((row) => row.style.top)).toEqual(['0px', '24px', '48px']));
    expect(screen.getAllByRole('option')[1]!.style.height).toBe('24px');
    expect(screen.getByRole('listbox').parentElement!.scrollTop).toBe(48);
  });
});
