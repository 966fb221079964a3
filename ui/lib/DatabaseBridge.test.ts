import { afterEach, describe, expect, it, vi } from 'vitest';
import DatabaseBridge from './DatabaseBridge';
import { setChannel } from '../shell/core';
import { CommandError, fakeBackend } from '../test/fakeChannel';
import { makeTrack } from '../test/fixtures';
import { LogLevel } from '../shell/log';

afterEach(() => {
  setChannel(null);
  vi.restoreAllMocks();
});

const track = makeTrack();

// method, its call, the command, the argument object sent
const table: [string, () => Promise<unknown>, string, Record<string, unknown>][] = [
  ['getAllTracks', () => DatabaseBridge.getAllTracks(), 'get_all_tracks', {}],
  ['getTracks', () => DatabaseBridge.getTracks(['a', 'b']), 'get_tracks', { ids: ['a', 'b'] }],
  ['updateTrack', () => DatabaseBridge.updateTrack(track), 'update_track', { track }],
  ['removeTracks', () => DatabaseBridge.removeTracks(['a']), 'remove_tracks', { ids: ['a'] }],
  ['importTracks', () => DatabaseBridge.importTracks(['/m'], true), 'scan_library', { importPaths: ['/m'], refresh: true }],
  ['getAllArtists', () => DatabaseBridge.getAllArtists(), 'get_artists', {}],
  ['getArtistTracks', () => DatabaseBridge.getArtistTracks('X'), 'get_artist_tracks', { artist: 'X' }],
  ['hasCompilations', () => DatabaseBridge.hasCompilations(), 'has_compilations', {}],
  ['getCompilationAlbums', () => DatabaseBridge.getCompilationAlbums(), 'get_compilation_albums', {}],
  ['getAllPlaylists', () => DatabaseBridge.getAllPlaylists(), 'get_all_playlists', {}],
  ['getPlaylist', () => DatabaseBridge.getPlaylist('p1'), 'get_playlist', { id: 'p1' }],
  ['createPlaylist', () => DatabaseBridge.createPlaylist('N', ['a', 'a']), 'create_playlist', { name: 'N', ids: ['a', 'a'] }],
  ['renamePlaylist', () => DatabaseBridge.renamePlaylist('p1', 'M'), 'rename_playlist', { id: 'p1', name: 'M' }],
  [
    'setPlaylistTracks',
    () => DatabaseBridge.setPlaylistTracks('p1', ['b']),
    'set_playlist_tracks',
    { id: 'p1', tracks: ['b'] },
  ],
  ['exportPlaylist', () => DatabaseBridge.exportPlaylist('p1'), 'export_playlist', { id: 'p1' }],
  ['deletePlaylist', () => DatabaseBridge.deletePlaylist('p1'), 'delete_playlist', { id: 'p1' }],
  ['reset', () => DatabaseBridge.reset(), 'reset', {}],
];

describe('DatabaseBridge', () => {
  it.each(table)('%s calls %s and logs its timing line', async (method, call, command, args) => {
    const backend = fakeBackend({ [`plugin:database|${command}`]: () => ({ answer: command }) });
    vi.spyOn(Date, 'now').mockReturnValueOnce(1_000).mockReturnValueOnce(1_042);

    await expect(call()).resolves.toEqual({ answer: command });

    expect(backend.callsOf(`plugin:database|${command}`)[0]!.args).toEqual(args);
    expect(backend.logLines()).toEqual([{ level: LogLevel.Info, message: `[DatabaseBridge] ${method} (42ms)` }]);
  });

  it('covers every command the page may call, and never get_track', () => {
    expect(table).toHaveLength(17);
    expect(table.map((row) => row[2])).not.toContain('get_track');
  });

  it('sends refresh false when importTracks is given only the folders', async () => {
    const backend = fakeBackend({ 'plugin:database|scan_library': () => ({ track_count: 0 }) });
    await DatabaseBridge.importTracks(['/music']);
    expect(backend.calls[0]!.args).toEqual({ importPaths: ['/music'], refresh: false });
  });

  it('answers getTracks of an empty list with an empty list and a timing line', async () => {
    const backend = fakeBackend({ 'plugin:database|get_tracks': () => [] });
    await expect(DatabaseBridge.getTracks([])).resolves.toEqual([]);
    expect(backend.logLines()[0]!.message).toMatch(/^\[DatabaseBridge\] getTracks \(\d+ms\)$/);
  });

  it.each([
    ['Playlist not found'],
    ['no rows returned by a query that expected to return at least one row'],
    ['state not managed for field `configManager`'],
  ])('passes the failure text "%s" on unchanged and logs nothing', async (text) => {
    const backend = fakeBackend({ 'plugin:database|get_playlist': () => Promise.reject(new CommandError(text)) });
    const failure = await DatabaseBridge.getPlaylist('nope').catch((e: unknown) => e);
    expect(failure).toBe(text);
    expect(backend.logLines()).toEqual([]);
  });

  it('records the location of the logging call', async () => {
    const backend = fakeBackend({ 'plugin:database|reset': () => null });
    await DatabaseBridge.reset();
    const location = backend.callsOf('plugin:log|log')[0]!.args.location as string;
    expect(location).toMatch(/@.*DatabaseBridge\.ts:\d+:\d+$/);
  });

  describe('the whole library asked for again while it is on its way', () => {
    // a back end whose get_all_tracks answers only when told, one answer per call, numbered
    function slowLibrary() {
      const pending: ((value: unknown) => void)[] = [];
      const backend = fakeBackend({
        'plugin:database|get_all_tracks': () => new Promise((resolve) => pending.push(resolve)),
        'plugin:database|update_track': () => track,
        'plugin:database|get_all_playlists': () => [],
      });
      const answerAll = () => pending.splice(0).forEach((resolve, i) => resolve([{ call: i }]));
      return { backend, answerAll, calls: () => backend.callsOf('plugin:database|get_all_tracks').length };
    }

    it('shares one call: every caller gets the same value and logs its own timing line', async () => {
      const { backend, answerAll, calls } = slowLibrary();
      const first = DatabaseBridge.getAllTracks();
      await DatabaseBridge.getAllPlaylists(); // a read in between shares nothing and changes nothing
      const second = DatabaseBridge.getAllTracks();
      await vi.waitFor(() => expect(calls()).toBe(1));
      answerAll();
      const [a, b] = await Promise.all([first, second]);
      expect(a).toBe(b);
      expect(calls()).toBe(1);
      const lines = backend
        .logLines()
        .map((l) => l.message)
        .filter((m) => m.includes('getAllTracks'));
      expect(lines).toHaveLength(2);
    });

    it('asks again after a write sent meanwhile, so the write is not hidden', async () => {
      const { answerAll, calls } = slowLibrary();
      const before = DatabaseBridge.getAllTracks();
      await DatabaseBridge.updateTrack(track);
      const after = DatabaseBridge.getAllTracks();
      await vi.waitFor(() => expect(calls()).toBe(2));
      answerAll();
      expect(await before).toEqual([{ call: 0 }]);
      expect(await after).toEqual([{ call: 1 }]);
    });

    it('asks again once the shared answer has arrived', async () => {
      const { answerAll, calls } = slowLibrary();
      const first = DatabaseBridge.getAllTracks();
      await vi.waitFor(() => expect(calls()).toBe(1));
      answerAll();
      await first;
      const again = DatabaseBridge.getAllTracks();
      await vi.waitFor(() => expect(calls()).toBe(2));
      answerAll();
      await again;
    });

    it('passes a failure on to every caller that shared the call', async () => {
      fakeBackend({ 'plugin:database|get_all_tracks': () => Promise.reject(new CommandError('database is locked')) });
      const results = await Promise.all(
        [DatabaseBridge.getAllTracks(), DatabaseBridge.getAllTracks()].map((p) => p.catch((e: unknown) => e)),
      );
      expect(results).toEqual(['database is locked', 'database is locked']);
    });
  });
});
