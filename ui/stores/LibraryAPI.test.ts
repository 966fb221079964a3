import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { loadLanguage } from '../lib/i18n';
import player from '../lib/player';
import { toastManager } from '../lib/toast';
import { setChannel } from '../shell/core';
import { configStore } from '../test/configStore';
import { CommandError, fakeBackend } from '../test/fakeChannel';
import { makeConfig, makeTrack } from '../test/fixtures';
import type { Config, Track } from '../types/backend';
import { useLibraryUIStore } from './store';
import LibraryAPI, { dropNestedFolders } from './LibraryAPI';

beforeAll(() => loadLanguage('en'));

afterEach(() => {
  setChannel(null);
  vi.restoreAllMocks();
});

/** A back end holding the settings record, whose writes land after a short wait. */
function settingsBackend(config: Config, answers: Parameters<typeof fakeBackend>[0] = {}) {
  const store = configStore(config);
  const backend = fakeBackend({
    ...store.answers,
    'plugin:config|set_config': async (args) => {
      await new Promise((resolve) => setTimeout(resolve, 2));
      return store.setConfig(args);
    },
    ...answers,
  });
  return { backend, folders: () => store.stored().library_folders };
}

describe('library folders', () => {
  it.each([
    ['a folder inside a listed one', ['/m'], ['/m/rock'], ['/m']],
    ['a folder holding listed ones', ['/m/a', '/m/b'], ['/m'], ['/m']],
    ['the same folder twice', ['/m'], ['/m', '/m'], ['/m']],
    ['siblings sharing a beginning', ['/music'], ['/music2'], ['/music', '/music2']],
    ['plain text order, capitals first', ['/b'], ['/a', '/Z'], ['/Z', '/a', '/b']],
  ])('adding %s', async (_, current, added, expected) => {
    const { folders } = settingsBackend(makeConfig({ library_folders: current }));
    await LibraryAPI.addLibraryFolders(added);
    expect(folders()).toEqual(expected);
  });

  it('de-nests under a root that ends with a separator', () => {
    expect(dropNestedFolders(['/', '/music', '/'])).toEqual(['/']);
  });

  it('removes a listed folder and keeps an overlapping addition', async () => {
    const { folders } = settingsBackend(makeConfig({ library_folders: ['/a', '/b'] }));
    await Promise.all([LibraryAPI.removeLibraryFolder('/a'), LibraryAPI.addLibraryFolders(['/c'])]);
    expect(folders()).toEqual(['/b', '/c']);
  });

  it('writes nothing when removing a folder that is not listed', async () => {
    const { backend } = settingsBackend(makeConfig({ library_folders: ['/a'] }));
    await LibraryAPI.removeLibraryFolder('/zzz');
    expect(backend.callsOf('plugin:config|set_config')).toEqual([]);
  });

  it('passes a failed settings read on to the caller of a removal', async () => {
    fakeBackend({
      'plugin:config|get_config': () => {
        throw new CommandError('An error occurred while manipulating the config: locked');
      },
    });
    await expect(LibraryAPI.removeLibraryFolder('/a')).rejects.toBe('An error occurred while manipulating the config: locked');
  });
});

describe('reset', () => {
  it('stops playback first, empties the library and its folders, then says so', async () => {
    const order: string[] = [];
    vi.spyOn(player, 'stop').mockImplementation(() => void order.push('stop'));
    const { backend, folders } = settingsBackend(makeConfig({ library_folders: ['/m'] }), {
      'plugin:database|reset': () => void order.push('reset'),
    });
    const add = vi.spyOn(toastManager, 'add');
    await LibraryAPI.reset();
    expect(order).toEqual(['stop', 'reset']);
    expect(folders()).toEqual([]);
    expect(backend.callsOf('plugin:database|reset')).toHaveLength(1);
    expect(add).toHaveBeenCalledExactlyOnceWith({ title: 'Library was reset', type: 'success' });
  });

  it('keeps the folders and shows the failure when the reset command fails', async () => {
    vi.spyOn(player, 'stop').mockImplementation(() => undefined);
    const { folders } = settingsBackend(makeConfig({ library_folders: ['/m'] }), {
      'plugin:database|reset': () => {
        throw new CommandError('database is locked');
      },
    });
    const add = vi.spyOn(toastManager, 'add');
    await expect(LibraryAPI.reset()).resolves.toBeUndefined();
    expect(folders()).toEqual(['/m']);
    expect(add).toHaveBeenCalledExactlyOnceWith({ title: 'database is locked', type: 'danger' });
  });
});

describe('updateTrackMetadata', () => {
  const stored = makeTrack({ id: 't1', path: '/m/t.mp3', duration: 215, title: 'Old', year: 1999, track_no: 3 });

  function trackBackend(tracks: Track[], update: (track: Track) => unknown = (track) => track) {
    return fakeBackend({
      'plugin:database|get_tracks': () => tracks,
      'plugin:database|update_track': (args) => update(args.track as Track),
    });
  }

  it('lays the fields over the stored track, keeping id, path and duration', async () => {
    const backend = trackBackend([stored]);
    const edited = { ...stored, title: 'New', year: null, artists: ['A', ' B'], id: 'forged', path: '/etc/x', duration: 1 };
    await LibraryAPI.updateTrackMetadata('t1', edited);
    expect(backend.callsOf('plugin:database|update_track')[0]!.args.track).toEqual({
      ...stored,
      title: 'New',
      year: null,
      artists: ['A', ' B'],
    });
  });

  it.each([
    [
      'the track is gone',
      [],
      undefined,
      'Something wrong happened when updating the track: No track found while trying to update track metadata',
    ],
    [
      'the back end refuses the record',
      [stored],
      'Invalid args `track`',
      'Something wrong happened when updating the track: Invalid args `track`',
    ],
  ])('reports when %s and resolves', async (_, tracks, refusal, toast) => {
    const backend = trackBackend(tracks as Track[], () => {
      throw new CommandError(refusal!);
    });
    const add = vi.spyOn(toastManager, 'add');
    await expect(LibraryAPI.updateTrackMetadata('t1', { title: 'x' })).resolves.toBeUndefined();
    expect(add).toHaveBeenCalledExactlyOnceWith({ title: toast, type: 'danger' });
    if (tracks.length === 0) expect(backend.callsOf('plugin:database|update_track')).toEqual([]);
  });
});

describe('scan', () => {
  it.each([
    [
      false,
      { track_count: 3, playlist_count: 1 },
      ['3 track(s) were added to the library.', '1 playlist(s) were added to the library.'],
    ],
    [true, { track_count: 2, playlist_count: 0 }, ['2 track(s) were refreshed.']],
    [false, { track_count: 0, playlist_count: 0 }, []],
  ])('refresh %s reports %o', async (refresh, counts, toasts) => {
    const { backend } = settingsBackend(makeConfig({ library_folders: ['/m'] }), {
      'plugin:database|scan_library': () => ({ ...counts, track_failures: 0, playlist_failures: 0 }),
    });
    const add = vi.spyOn(toastManager, 'add');
    await LibraryAPI.scan(refresh);
    expect(backend.callsOf('plugin:database|scan_library')[0]!.args).toEqual({ importPaths: ['/m'], refresh });
    expect(add.mock.calls.map(([toast]) => toast.title)).toEqual(toasts);
  });

  it.each([
    [
      'the settings cannot be read',
      { 'plugin:config|get_config': () => Promise.reject(new CommandError('config locked')) },
      'config locked',
    ],
    [
      'the scan command fails',
      { 'plugin:database|scan_library': () => Promise.reject(new CommandError('database is locked')) },
      'database is locked',
    ],
  ])('when %s: a danger toast, no result toast, and the flag and progress back at rest', async (_, answers, text) => {
    settingsBackend(makeConfig({ library_folders: ['/m'] }), {
      'plugin:database|scan_library': () => {
        // progress arrives while the scan runs
        expect(useLibraryUIStore.getState().refreshing).toBe(true);
        LibraryAPI.setRefresh(1, 4);
        throw new CommandError('database is locked');
      },
      ...answers,
    });
    const add = vi.spyOn(toastManager, 'add');
    const scan = LibraryAPI.scan();
    expect(useLibraryUIStore.getState().refreshing).toBe(true);
    await expect(scan).resolves.toBeUndefined();
    expect(add.mock.calls.map(([toast]) => [toast.type, toast.title])).toEqual([['danger', text]]);
    expect(useLibraryUIStore.getState()).toMatchObject({ refreshing: false, refresh: { current: 0, total: 0 } });
  });
});

describe('addLibraryFolders failures', () => {
  it('a failed settings read is shown, nothing is written, and it resolves false', async () => {
    const backend = fakeBackend({
      'plugin:config|get_config': () => {
        throw new CommandError('config locked');
      },
    });
    const add = vi.spyOn(toastManager, 'add');
    await expect(LibraryAPI.addLibraryFolders(['/m'])).resolves.toBe(false);
    expect(backend.callsOf('plugin:config|set_config')).toEqual([]);
    expect(add).toHaveBeenCalledExactlyOnceWith({ title: 'config locked', type: 'danger' });
  });
});
