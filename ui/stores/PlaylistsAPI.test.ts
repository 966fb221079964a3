import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { loadLanguage } from '../lib/i18n';
import player from '../lib/player';
import { toastManager } from '../lib/toast';
import { setChannel } from '../shell/core';
import { CommandError, fakeBackend } from '../test/fakeChannel';
import { makeTrack } from '../test/fixtures';
import { playlistStore } from '../test/playlistStore';
import type { Playlist } from '../types/backend';
import PlaylistsAPI, { reorderedPlaylistTracks } from './PlaylistsAPI';

beforeAll(() => loadLanguage('en'));

afterEach(() => {
  setChannel(null);
  vi.restoreAllMocks();
});

/** A back end holding playlists in memory, answering the playlist commands as the library does. */
function playlistBackend(initial: Playlist[]) {
  const { playlists, answers } = playlistStore(initial);
  const setTracks = answers['plugin:database|set_playlist_tracks']!;
  const backend = fakeBackend({
    ...answers,
    'plugin:database|set_playlist_tracks': async (args) => {
      // answer later than the read, so that unserialised edits would overlap
      await new Promise((resolve) => setTimeout(resolve, 5));
      return setTracks(args);
    },
  });
  return { backend, playlists };
}

const mix = (tracks: string[]): Playlist => ({ id: 'p1', name: 'Mix', tracks, import_path: 'x.m3u' });

describe('PlaylistsAPI edits', () => {
  it('appends tracks, also ones already there', async () => {
    const { playlists } = playlistBackend([mix(['a', 'b'])]);
    await expect(PlaylistsAPI.addTracks('p1', ['a', 'c'])).resolves.toBe(true);
    expect(playlists.get('p1')!.tracks).toEqual(['a', 'b', 'a', 'c']);
  });

  it('removes every occurrence and keeps the rest in order', async () => {
    const { playlists } = playlistBackend([mix(['a', 'b', 'a', 'ghost', 'c'])]);
    await PlaylistsAPI.removeTracks('p1', ['a', 'c']);
    expect(playlists.get('p1')!.tracks).toEqual(['b', 'ghost']);
  });

  it('keeps both of two overlapping edits of one playlist', async () => {
    const { playlists } = playlistBackend([mix(['a'])]);
    await Promise.all([
      PlaylistsAPI.addTracks('p1', ['b']),
      PlaylistsAPI.addTracks('p1', ['c']),
      PlaylistsAPI.removeTracks('p1', ['a']),
    ]);
    expect(playlists.get('p1')!.tracks).toEqual(['b', 'c']);
  });

  it('duplicates with exactly the same list and an untranslated name, without a toast', async () => {
    const { playlists } = playlistBackend([mix(['a', 'a', 'not-in-library'])]);
    const add = vi.spyOn(toastManager, 'add');
    await PlaylistsAPI.duplicate('p1');
    const copy = [...playlists.values()].find((p) => p.id !== 'p1')!;
    expect(copy).toMatchObject({ name: 'Copy of Mix', tracks: ['a', 'a', 'not-in-library'] });
    expect(add).not.toHaveBeenCalled();
  });

  it('creates with a success toast each time, returning the playlist', async () => {
    const { backend } = playlistBackend([]);
    const add = vi.spyOn(toastManager, 'add');
    const first = await PlaylistsAPI.create('New playlist');
    const second = await PlaylistsAPI.create('New playlist', ['t1']);
    expect([first?.id, second?.id]).toEqual(['new-1', 'new-2']);
    expect(backend.callsOf('plugin:database|create_playlist').map((c) => c.args)).toEqual([
      { name: 'New playlist', ids: [] },
      { name: 'New playlist', ids: ['t1'] },
    ]);
    expect(add).toHaveBeenCalledTimes(2);
    expect(add).toHaveBeenCalledWith({ title: 'The playlist "New playlist" was created', type: 'success' });
  });

  it('renames with the text as typed and deletes without asking', async () => {
    const { playlists } = playlistBackend([mix([])]);
    await PlaylistsAPI.rename('p1', '  spaced ');
    expect(playlists.get('p1')!.name).toBe('  spaced ');
    await PlaylistsAPI.remove('p1');
    expect(playlists.has('p1')).toBe(false);
  });

  it.each([
    ['create', () => PlaylistsAPI.create('x')],
    ['rename', () => PlaylistsAPI.rename('gone', 'x')],
    ['remove', () => PlaylistsAPI.remove('gone')],
    ['addTracks', () => PlaylistsAPI.addTracks('gone', ['a'])],
    ['removeTracks', () => PlaylistsAPI.removeTracks('gone', ['a'])],
    ['reorderTracks', () => PlaylistsAPI.reorderTracks('gone', [makeTrack()])],
    ['duplicate', () => PlaylistsAPI.duplicate('gone')],
    ['play', () => PlaylistsAPI.play('gone')],
  ])('%s reports a failure and resolves (null for a value, false for an addition)', async (name, operation) => {
    const { backend } = playlistBackend([]);
    backend.answer('plugin:database|create_playlist', () => {
      throw new CommandError('Playlist not found');
    });
    const add = vi.spyOn(toastManager, 'add');
    const failed: Record<string, unknown> = { create: null, addTracks: false };
    await expect(operation()).resolves.toBe(name in failed ? failed[name] : undefined);
    expect(add).toHaveBeenCalledExactlyOnceWith({ title: 'Playlist not found', type: 'danger' });
  });

  it('plays the playlist from its first track with the playlist as origin', async () => {
    const tracks = [makeTrack({ id: 'a' }), makeTrack({ id: 'b' })];
    const { backend } = playlistBackend([mix(['a', 'b'])]);
    backend.answer('plugin:database|get_tracks', () => tracks);
    const start = vi.spyOn(player, 'start').mockResolvedValue();
    await PlaylistsAPI.play('p1');
    expect(start).toHaveBeenCalledWith(tracks, null, { type: 'playlist', playlistID: 'p1' });
  });
});

describe('reorderedPlaylistTracks', () => {
  it.each([
    ['a plain list takes the new order', ['a', 'b', 'c'], ['c', 'a', 'b'], ['c', 'a', 'b']],
    ['a repeat and an unknown id keep their places', ['a', 'x', 'b', 'a'], ['b', 'a'], ['b', 'x', 'a', 'a']],
    ['an id removed meanwhile is not brought back', ['a', 'c'], ['c', 'b', 'a'], ['c', 'a']],
    ['a track added meanwhile keeps its place', ['a', 'b', 'n'], ['b', 'a'], ['b', 'a', 'n']],
    ['an empty playlist stays empty', [], ['a'], []],
  ])('%s', (_, stored, order, expected) => {
    expect(reorderedPlaylistTracks(stored, order)).toEqual(expected);
  });

  it('is what a reorder stores', async () => {
    const { playlists } = playlistBackend([mix(['a', 'ghost', 'b'])]);
    await PlaylistsAPI.reorderTracks('p1', [makeTrack({ id: 'b' }), makeTrack({ id: 'a' })]);
    expect(playlists.get('p1')!.tracks).toEqual(['b', 'ghost', 'a']);
  });
});
