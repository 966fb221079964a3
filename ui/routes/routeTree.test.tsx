import { act, cleanup, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import player from '../lib/player';
import type { QueueOrigin } from '../lib/playQueue';
import { resetErrorViewForTests } from '../components/RootErrorView';
import { resetDatabaseOpeningForTests } from '../lib/databaseOpening';
import { resetInitialisedForTests } from '../lib/SettingsAPI';
import { setChannel } from '../shell/core';
import { CommandError } from '../test/fakeChannel';
import type { Playlist } from '../types/backend';
import { makeTrack } from '../test/fixtures';
import { emitEvent, frameBackend, renderApp } from './renderApp.testutil';
import { artistsRedirectTarget, validateFocusedAlbumSearch, validateRootSearch } from './redirects';

const playlist = (id: string, name = id): Playlist => ({ id, name, tracks: [], import_path: null });

beforeEach(() => {
  resetInitialisedForTests();
  resetErrorViewForTests();
  resetDatabaseOpeningForTests();
});
afterEach(() => {
  cleanup();
  setChannel(null);
  vi.restoreAllMocks();
});

function withOrigin(origin: QueueOrigin | null) {
  vi.spyOn(player, 'getQueueOrigin').mockReturnValue(origin);
}

describe('section redirects', () => {
  it.each([
    {
      name: 'the queue origin artist, even one without tracks left',
      artists: ['A', 'B'],
      comp: false,
      origin: { type: 'artist', artistID: 'Gone' },
      end: '/artists/Gone',
    },
    { name: 'the first artist', artists: ['A', 'B'], comp: true, origin: { type: 'library' }, end: '/artists/A' },
    { name: 'the first named artist when the first is ""', artists: ['', 'B'], comp: false, origin: null, end: '/artists/B' },
    {
      name: 'the compilations with no artists',
      artists: [],
      comp: true,
      origin: { type: 'artist', artistID: 'A' },
      end: '/artists/presets/compilations',
    },
    {
      name: 'the compilations when the only artist is ""',
      artists: [''],
      comp: true,
      origin: null,
      end: '/artists/presets/compilations',
    },
    { name: 'nowhere with neither', artists: [], comp: false, origin: null, end: '/artists' },
    {
      name: 'nowhere when the only artist is "" (no redirect loop)',
      artists: [''],
      comp: false,
      origin: { type: 'artist', artistID: '' },
      end: '/artists',
    },
  ] as const)('/artists opens $name', async ({ artists, comp, origin, end }) => {
    frameBackend({ 'plugin:database|get_artists': () => artists, 'plugin:database|has_compilations': () => comp });
    withOrigin(origin);
    const router = await renderApp('/artists');
    await waitFor(() => expect(router.state.location.pathname).toBe(encodeURI(end)));
    expect(router.state.status).toBe('idle');
    // redirects replace the entry: one entry in the history
    expect(router.history.length).toBe(1);
  });

  it('/artists/ (the path an empty artist name gives) does not loop', async () => {
    const backend = frameBackend({ 'plugin:database|get_artists': () => [''] });
    withOrigin(null);
    const router = await renderApp('/artists/');
    await waitFor(() => expect(router.state.status).toBe('idle'));
    await new Promise((resolve) => setTimeout(resolve, 50));
    // the first load and the start-up refresh; a loop would go on asking
    expect(backend.callsOf('plugin:database|get_artists').length).toBeLessThanOrEqual(2);
    expect(router.state.status).toBe('idle');
  });

  it.each([
    { name: 'stays on /playlists when there are none', lists: [], origin: null, end: '/playlists' },
    {
      name: 'opens the queue origin playlist',
      lists: [playlist('p1'), playlist('p2')],
      origin: { type: 'playlist', playlistID: 'p2' },
      end: '/playlists/p2',
    },
    {
      name: 'opens the first when the origin playlist is gone',
      lists: [playlist('p1'), playlist('p2')],
      origin: { type: 'playlist', playlistID: 'p9' },
      end: '/playlists/p1',
    },
    {
      name: 'opens the first for any other origin',
      lists: [playlist('p1')],
      origin: { type: 'library' },
      end: '/playlists/p1',
    },
  ] as const)('/playlists $name', async ({ lists, origin, end }) => {
    frameBackend({
      'plugin:database|get_all_playlists': () => lists,
      'plugin:database|get_playlist': (args) => lists.find((p) => p.id === args.id),
      'plugin:database|get_tracks': () => [],
    });
    withOrigin(origin);
    const router = await renderApp('/playlists');
    await waitFor(() => expect(router.state.location.pathname).toBe(end));
  });

  it.each([
    { name: 'the first playlist', lists: [playlist('p1')], end: '/playlists/p1' },
    { name: '/playlists when none is left', lists: [], end: '/playlists' },
  ])('an unknown playlist id ends on $name', async ({ lists, end }) => {
    const backend = frameBackend({
      'plugin:database|get_all_playlists': () => lists,
      'plugin:database|get_playlist': (args) => {
        const found = lists.find((p) => p.id === args.id);
        if (!found) throw new CommandError('Playlist not found');
        return found;
      },
      'plugin:database|get_tracks': () => [],
    });
    withOrigin(null);
    const router = await renderApp('/playlists/nope');
    await waitFor(() => expect(router.state.location.pathname).toBe(end));
    expect(router.state.status).toBe('idle');
    expect(screen.queryByText(/Something wrong happened/)).toBeNull();
    expect(backend.callsOf('plugin:database|get_playlist').map((c) => c.args.id)[0]).toBe('nope');
  });

  it('another playlist failure is a route failure', async () => {
    frameBackend({
      'plugin:database|get_all_playlists': () => [playlist('p1')],
      'plugin:database|get_playlist': () => {
        throw new CommandError('database is locked');
      },
    });
    await renderApp('/playlists/p1');
    await screen.findByText('Something wrong happened: database is locked');
  });

  it.each([
    ['/settings', '/settings/library'],
    ['/settings/', '/settings/library'],
    ['/settings/about', '/settings/about'],
  ])('%s ends on %s, with the versions and storage folder loaded', async (path, end) => {
    const backend = frameBackend();
    const router = await renderApp(path);
    await waitFor(() => expect(router.state.location.pathname).toBe(end));
    const settings = router.state.matches.find((m) => m.routeId === '/settings');
    expect(settings?.loaderData).toEqual({
      version: '1.0.0',
      frameworkVersion: '2.50.0',
      appStorageDir: '/home/u/.config/orvale',
    });
    expect(backend.callsOf('plugin:config|get_storage_dir').length).toBeGreaterThan(0);
  });
});

describe('route failures and unknown paths', () => {
  it('an unknown track shows the error view in place of the whole frame', async () => {
    frameBackend({ 'plugin:database|get_tracks': () => [] });
    await renderApp('/tracks/abc');
    expect(await screen.findByText('Something wrong happened: Track not found')).toBeTruthy();
    expect(screen.getByRole('img', { name: 'boom' })).toBeTruthy();
    expect(screen.queryByRole('navigation', { name: 'Main navigation' })).toBeNull();
    expect(screen.queryByRole('main')).toBeNull();
    expect(screen.getByRole('button', { name: 'reloading the app' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'report an issue' })).toBeTruthy();
  });

  it('a failing loader command shows its text in the error view', async () => {
    frameBackend({
      'plugin:database|get_all_playlists': () => {
        throw new CommandError('database is locked');
      },
    });
    await renderApp('/library');
    await screen.findByText(/Something wrong happened: database is locked/);
  });

  it('calls refused while the database opens wait for its word, say the library is loading, then show it', async () => {
    let open = false;
    const refusal = (command: string) => () => {
      if (!open) throw new CommandError(`state not managed for field \`dbState\` on command \`${command}\``);
      return command === 'get_all_tracks' ? [makeTrack({ id: 't1', title: 'Only one', duration: 192 })] : [];
    };
    const backend = frameBackend({
      'plugin:database|get_all_tracks': refusal('get_all_tracks'),
      'plugin:database|get_all_playlists': refusal('get_all_playlists'),
      'plugin:database|has_compilations': refusal('has_compilations'),
    });
    const databaseCalls = () => backend.calls.filter((c) => c.cmd.startsWith('plugin:database|')).length;
    const router = await renderApp('/library', { settled: false });
    // the frame is on screen and shows the window; the view says the library is loading, not the refusal
    expect(await screen.findByRole('navigation', { name: 'Main navigation' })).toBeTruthy();
    await waitFor(() => expect(backend.callsOf('plugin:app-menu|show_window').length).toBe(1));
    expect(await screen.findByText('Loading library...', undefined, { timeout: 3000 })).toBeTruthy();
    expect(screen.queryByText(/state not managed|Something wrong happened/)).toBeNull();
    // it waits: nothing is asked again while the database opens
    const asked = databaseCalls();
    await new Promise((resolve) => setTimeout(resolve, 1500));
    expect(databaseCalls()).toBe(asked);
    expect(asked).toBeLessThanOrEqual(5);
    // the refusals are kept in the log, not shown
    expect(backend.logLines().some((l) => l.message.includes('state not managed'))).toBe(true);

    open = true;
    act(() => emitEvent(backend, 'DatabaseReady', null));
    expect(await screen.findByText('1 track, 03:12')).toBeTruthy();
    await waitFor(() => expect(router.state.status).toBe('idle'));
    expect(screen.queryByText('Loading library...')).toBeNull();
    expect(screen.getByRole('main', { name: 'Application main content' })).toBeTruthy();
    expect(backend.callsOf('plugin:app-menu|show_window').length).toBe(1);
  });

  it('the word that the database is open, sent before the page listened, is not waited for', async () => {
    let refused = 0;
    const backend = frameBackend({
      'plugin:database|get_all_playlists': () => {
        // refused once; the database opens before the page's listener is in place
        if (refused++ === 0) throw new CommandError('state not managed for field `dbState` on command `get_all_playlists`');
        return [];
      },
    });
    await renderApp('/library');
    expect(await screen.findByRole('main', { name: 'Application main content' })).toBeTruthy();
    expect(screen.queryByText(/Something wrong happened/)).toBeNull();
    // the probe after the listener was in place found the database open
    expect(backend.callsOf('plugin:database|has_compilations').length).toBeGreaterThan(0);
  });

  it('any other failure shows the window too, and is not tried again', async () => {
    const backend = frameBackend({ 'plugin:database|get_tracks': () => [] });
    await renderApp('/tracks/abc');
    await screen.findByText('Something wrong happened: Track not found');
    await waitFor(() => expect(backend.callsOf('plugin:app-menu|show_window').length).toBe(1));
    const calls = backend.callsOf('plugin:database|get_tracks').length;
    await new Promise((resolve) => setTimeout(resolve, 600));
    expect(backend.callsOf('plugin:database|get_tracks').length).toBe(calls);
  });

  it("a failed prefetch of the library's tracks is not the route's failure: the view fetches them again", async () => {
    let attempts = 0;
    const backend = frameBackend({
      'plugin:database|get_all_tracks': () => {
        attempts += 1;
        if (attempts === 1) throw new CommandError('database is locked');
        return [makeTrack({ id: 't1', title: 'Only one', duration: 192 })];
      },
    });
    await renderApp('/library');
    // the view got the track: the footer reports it
    expect(await screen.findByText('1 track, 03:12')).toBeTruthy();
    expect(screen.queryByText(/Something wrong happened/)).toBeNull();
    expect(screen.getByRole('navigation', { name: 'Main navigation' })).toBeTruthy();
    expect(backend.callsOf('plugin:database|get_all_tracks').length).toBeGreaterThanOrEqual(2);
  });

  it('a path without a route shows the not-found view inside the frame', async () => {
    frameBackend();
    await renderApp('/nowhere/at-all');
    expect(await screen.findByText('View not found (/nowhere/at-all). How did you get here?')).toBeTruthy();
    expect(screen.getByRole('img', { name: 'how?' })).toBeTruthy();
    expect(screen.getByRole('main', { name: 'Application main content' })).toBeTruthy();
    expect(screen.getByRole('navigation', { name: 'Main navigation' })).toBeTruthy();
  });
});

describe('views while a route loads', () => {
  // in the document and not in a part hidden while a view waits
  const onScreen = (text: string) => {
    const element = screen.queryByText(text);
    return element !== null && element.closest('[style*="display: none"]') === null;
  };

  it('a slow load keeps the old view on screen until its data is there', async () => {
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    const album = {
      label: 'Moon Safari',
      genres: [],
      duration: 192,
      year: null,
      tracks: [makeTrack({ id: 't1', title: 'La femme' })],
    };
    frameBackend({
      'plugin:database|get_artists': () => ['Air'],
      'plugin:database|get_artist_tracks': async () => {
        await held;
        return [album];
      },
    });
    const router = await renderApp('/settings/library');
    expect(await screen.findByText('Danger zone')).toBeTruthy();
    vi.useFakeTimers();
    try {
      act(() => void router.navigate({ to: '/artists/$artistID', params: { artistID: 'Air' } }));
      // well past the time after which a router shows its pending view
      await act(() => vi.advanceTimersByTimeAsync(5000));
      expect(onScreen('Danger zone')).toBe(true);
      expect(screen.queryByRole('navigation', { name: 'Artists' })).toBeNull();
    } finally {
      vi.useRealTimers();
    }
    release();
    expect(await screen.findByText('Moon Safari')).toBeTruthy();
    expect(screen.queryByText('Danger zone')).toBeNull();
  });

  it('a load that waits for the database to open says the library is loading, in place of the old view', async () => {
    let open = false;
    const refused = (command: string, answer: unknown) => () => {
      if (!open) throw new CommandError(`state not managed for field \`dbState\` on command \`${command}\``);
      return answer;
    };
    const backend = frameBackend({
      'plugin:database|get_all_tracks': refused('get_all_tracks', []),
      'plugin:database|get_all_playlists': refused('get_all_playlists', []),
      'plugin:database|has_compilations': refused('has_compilations', false),
    });
    const router = await renderApp('/settings/library');
    expect(await screen.findByText('Danger zone')).toBeTruthy();
    vi.useFakeTimers();
    try {
      act(() => void router.navigate({ to: '/library' }));
      await act(() => vi.advanceTimersByTimeAsync(5000));
      expect(onScreen('Loading library...')).toBe(true);
      expect(onScreen('Danger zone')).toBe(false);
    } finally {
      vi.useRealTimers();
    }
    open = true;
    act(() => emitEvent(backend, 'DatabaseReady', null));
    await waitFor(() => expect(router.state.status).toBe('idle'));
    expect(await screen.findByText('There is no music in your library')).toBeTruthy();
    expect(screen.queryByText('Loading library...')).toBeNull();
  });
});

describe('search parameters', () => {
  it.each([
    [{ jump_to_playing_track: true }, { jump_to_playing_track: true }],
    [{ jump_to_playing_track: 'yes' }, { jump_to_playing_track: true }],
    [{ jump_to_playing_track: false }, {}],
    [{ jump_to_playing_track: 0 }, {}],
    [{}, {}],
  ])('root search %j gives %j', (input, output) => {
    expect(validateRootSearch(input)).toEqual(output);
  });

  it.each([
    [{ focused_album: 'Blue' }, { focused_album: 'Blue' }],
    [{ focused_album: '' }, {}],
    [{ focused_album: 1999 }, {}],
    [{}, {}],
  ])('focused_album %j gives %j', (input, output) => {
    expect(validateFocusedAlbumSearch(input)).toEqual(output);
  });

  it('an artist route keeps the inherited jump flag and drops an empty album', async () => {
    frameBackend({ 'plugin:database|get_artists': () => ['A'] });
    const router = await renderApp('/artists/A?jump_to_playing_track=false&focused_album=%22%22');
    await waitFor(() => expect(router.state.status).toBe('idle'));
    expect(router.state.matches.at(-1)?.search).toEqual({});
  });
});

describe('artistsRedirectTarget', () => {
  it('prefers the origin only while some named artist exists', () => {
    expect(artistsRedirectTarget([''], true, { type: 'artist', artistID: 'X' })).toEqual({
      to: '/artists/presets/compilations',
    });
  });
});
