import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import player from '../lib/player';
import { setChannel } from '../shell/core';
import { INITIAL_LIBRARY_UI_STATE, useLibraryUIStore } from '../stores/store';
import { makeTrack } from '../test/fixtures';
import type { AlbumGroup, Track } from '../types/backend';
import { frameBackend, renderApp, tabStopRows } from './renderApp.testutil';

function album(label: string, tracks: Track[], extra: Partial<AlbumGroup> = {}): AlbumGroup {
  return { label, genres: [], year: null, duration: tracks.reduce((sum, t) => sum + t.duration, 0), tracks, ...extra };
}

const abbaAlbums = [
  album('Arrival', [makeTrack({ id: 'a1', title: 'Dancing Queen', duration: 231 })], { year: 1976, genres: ['Pop', 'Disco'] }),
  album('Voulez-Vous', [makeTrack({ id: 'v1', title: 'Chiquitita' }), makeTrack({ id: 'v2', title: 'Does Your Mother Know' })]),
  album('AC/DC "Live" ?', [makeTrack({ id: 'x1', title: 'Encore', duration: 30 })], { genres: ['Rock', 'Pop'] }),
];

const compilationAlbums = [
  album('Now 1', [makeTrack({ id: 'c1', title: 'Hit', artists: ['One', 'Two'], is_compilation: true })]),
];

let scrolled: Element[] = [];

beforeEach(() => {
  useLibraryUIStore.setState({ ...INITIAL_LIBRARY_UI_STATE });
  scrolled = [];
  Element.prototype.scrollIntoView = function (this: Element) {
    scrolled.push(this);
  };
});

afterEach(() => {
  cleanup();
  setChannel(null);
  vi.restoreAllMocks();
});

function backend(overrides: Parameters<typeof frameBackend>[0] = {}) {
  return frameBackend({
    'plugin:database|get_artists': () => ['Abba', 'Zed', 'ábaco', '10cc'],
    'plugin:database|has_compilations': () => true,
    'plugin:database|get_artist_tracks': (args) => (args.artist === 'Abba' ? abbaAlbums : []),
    'plugin:database|get_compilation_albums': () => compilationAlbums,
    ...overrides,
  });
}

function groupLabels(): string[] {
  return [...document.querySelectorAll('[data-track-group] h3')].map((h) => h.textContent);
}

describe('artists views', () => {
  it('opens the first artist, with the artists under their initials and the compilations at the bottom', async () => {
    backend();
    const router = await renderApp('/artists');
    expect(router.state.location.pathname).toBe('/artists/Abba');
    const nav = screen.getByRole('navigation', { name: 'Artists' });
    const groups = [...nav.querySelectorAll('[data-side-nav-group]')].map(
      (g) => `${g.getAttribute('data-side-nav-group')}: ${[...g.querySelectorAll('a')].map((a) => a.textContent).join(', ')}`,
    );
    expect(groups).toEqual(['A: Abba, ábaco', 'Z: Zed', '#: 10cc']);
    expect(within(nav).getByRole('link', { name: 'Abba' }).getAttribute('data-status')).toBe('active');
    expect(screen.getByRole('link', { name: 'Compilations' })).toBeTruthy();

    expect(groupLabels()).toEqual(['Arrival', 'Voulez-Vous', 'AC/DC "Live" ?']);
    expect(screen.getByText('1976 - Pop, Disco')).toBeTruthy();
    expect(screen.getByText(' - Rock, Pop', { normalizer: (text) => text })).toBeTruthy();
    expect(screen.getByText('2 tracks, 02:00')).toBeTruthy();
    expect(useLibraryUIStore.getState().tracksStatus).toEqual({ count: 4, duration: 381 });
  });

  it('filters the albums by the search and drops those left empty', async () => {
    backend();
    await renderApp('/artists/Abba');
    act(() => useLibraryUIStore.setState({ search: 'mother' }));
    expect(groupLabels()).toEqual(['Voulez-Vous']);
    // the block counts its shown tracks and keeps the album's whole length
    expect(screen.getByText('1 track, 02:00')).toBeTruthy();
    act(() => useLibraryUIStore.setState({ search: 'nothing like this' }));
    expect(screen.getByText('Your search returned no results')).toBeTruthy();
    expect(useLibraryUIStore.getState().tracksStatus).toEqual({ count: 0, duration: 0 });
  });

  it('plays every shown track of every album from the double-clicked one, with the artist origin', async () => {
    backend();
    const start = vi.spyOn(player, 'start').mockResolvedValue(undefined);
    await renderApp('/artists/Abba');
    const row = document.querySelector('[data-track-id="x1"]')!;
    fireEvent.doubleClick(row);
    expect(start).toHaveBeenCalledWith(
      abbaAlbums.flatMap((g) => g.tracks),
      'x1',
      { type: 'artist', artistID: 'Abba' },
    );
  });

  it('makes the albums one stop of the Tab key, at the first row or the selected one in whichever album', async () => {
    backend();
    await renderApp('/artists/Abba');
    await waitFor(() => expect(document.querySelector('[data-track-id="x1"]')).not.toBeNull());
    expect(tabStopRows()).toEqual(['a1']);
    fireEvent.mouseDown(document.querySelector('[data-track-id="v2"]')!, { button: 0 });
    expect(tabStopRows()).toEqual(['v2']);
  });

  it('scrolls to the focused album, found by its encoded name', async () => {
    backend();
    await renderApp(`/artists/Abba?focused_album=${encodeURIComponent(JSON.stringify('AC/DC "Live" ?'))}`);
    await waitFor(() => expect(scrolled).toHaveLength(1));
    expect(scrolled[0]!.getAttribute('data-track-group')).toBe(encodeURIComponent('AC/DC "Live" ?'));
  });

  it('shows the compilations with each title followed by its artists', async () => {
    backend();
    await renderApp('/artists/presets/compilations');
    await waitFor(() => expect(groupLabels()).toEqual(['Now 1']));
    expect(document.querySelector('[data-track-id="c1"]')!.textContent).toContain('Hit— One, Two');
    expect(screen.getByRole('link', { name: 'Compilations' }).getAttribute('data-status')).toBe('active');
  });

  it('stays on /artists with an empty side list when there is no music at all', async () => {
    backend({
      'plugin:database|get_artists': () => [],
      'plugin:database|has_compilations': () => false,
    });
    const router = await renderApp('/artists');
    expect(router.state.location.pathname).toBe('/artists');
    expect(screen.getByRole('heading', { name: 'Artists' })).toBeTruthy();
    expect(screen.queryByRole('link', { name: 'Compilations' })).toBeNull();
    expect(screen.getByText('There is no music in your library')).toBeTruthy();
  });

  it('moving from one artist to another reads the side list again after the library changed', async () => {
    let artists = ['Abba', 'Zed'];
    let hasCompilations = true;
    const channel = backend({
      'plugin:database|get_artists': () => artists,
      'plugin:database|has_compilations': () => hasCompilations,
    });
    const router = await renderApp('/artists/Abba');
    const sideNames = () =>
      [...screen.getByRole('navigation', { name: 'Artists' }).querySelectorAll('a')].map((a) => a.textContent);
    await waitFor(() => expect(sideNames()).toEqual(['Abba', 'Zed']));
    expect(screen.getByRole('link', { name: 'Compilations' })).toBeTruthy();
    // changed behind the page's back (a scan, a track edit elsewhere): no refresh of this area ran
    artists = ['Abba', 'Nena'];
    hasCompilations = false;
    const before = channel.callsOf('plugin:database|get_artists').length;
    await act(() => router.navigate({ to: '/artists/$artistID', params: { artistID: 'Nena' } }));
    await waitFor(() => expect(sideNames()).toEqual(['Abba', 'Nena']));
    expect(screen.queryByRole('link', { name: 'Compilations' })).toBeNull();
    expect(channel.callsOf('plugin:database|get_artists').length).toBeGreaterThan(before);
    expect(router.state.matches.find((m) => m.routeId === '/artists')!.loaderData).toEqual({
      artists: ['Abba', 'Nena'],
      hasCompilations: false,
    });
  });

  it('selects the playing track and scrolls to it after the jump to the playing track', async () => {
    backend();
    vi.spyOn(player, 'getState').mockReturnValue({
      ...player.getState(),
      queue: abbaAlbums.flatMap((g) => g.tracks),
      queueCursor: 2,
    });
    const router = await renderApp('/artists/Abba?jump_to_playing_track=true');
    await waitFor(() => expect(router.state.location.search).toEqual({}));
    await waitFor(() => expect(scrolled.map((e) => e.getAttribute('data-track-id'))).toEqual(['v2']));
    expect(document.querySelector('[data-track-id="v2"]')!.getAttribute('aria-selected')).toBe('true');
    expect(document.querySelector('[data-track-id="v2"]')!.getAttribute('data-is-playing')).toBe('true');
  });
});
