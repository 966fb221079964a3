// One method per `database` command; each call is timed and its duration logged.
import { invoke } from '../shell/core';
import type { AlbumGroup, Playlist, ScanResult, Track } from '../types/backend';
import { whenDatabaseOpen } from './databaseOpening';
import { takeLibraryRead } from './libraryReadAtStart';
import * as logger from './logger';

// Commands that only read. Every other command may change the library.
const READS = new Set([
  'get_all_tracks',
  'get_tracks',
  'get_artists',
  'get_artist_tracks',
  'has_compilations',
  'get_compilation_albums',
  'get_all_playlists',
  'get_playlist',
]);

// Calls that may change the library, counted when they are sent.
let writesSent = 0;

// The whole library is large to carry and to parse: a call of get_all_tracks made while one is still
// on its way, with nothing sent since that may change the library, shares its answer (the same value:
// callers never change it) instead of asking again.
let libraryInFlight: { writes: number; answer: Promise<unknown> } | null = null;

function send<T>(command: string, args?: Record<string, unknown>): Promise<T> {
  const call = () => invoke<T>(`plugin:database|${command}`, args);
  if (!READS.has(command)) {
    writesSent += 1;
    return whenDatabaseOpen(call);
  }
  if (command !== 'get_all_tracks') return whenDatabaseOpen(call);
  if (libraryInFlight && libraryInFlight.writes === writesSent) return libraryInFlight.answer as Promise<T>;
  // the read sent when the page opened serves the page's first call, unless a write was sent since
  const early = takeLibraryRead<T>();
  const answer = whenDatabaseOpen(call, early !== null && writesSent === 0 ? early : undefined);
  const entry = { writes: writesSent, answer };
  libraryInFlight = entry;
  const settled = () => {
    if (libraryInFlight === entry) libraryInFlight = null;
  };
  entry.answer.then(settled, settled);
  return entry.answer;
}

async function timed<T>(method: string, command: string, args?: Record<string, unknown>): Promise<T> {
  const start = Date.now();
  // a failure passes on unchanged, with no timing line
  const result = await send<T>(command, args);
  logger.info(`[DatabaseBridge] ${method} (${Date.now() - start}ms)`);
  return result;
}

const DatabaseBridge = {
  getAllTracks(): Promise<Track[]> {
    return timed('getAllTracks', 'get_all_tracks');
  },

  getTracks(ids: string[]): Promise<Track[]> {
    return timed('getTracks', 'get_tracks', { ids });
  },

  updateTrack(track: Track): Promise<Track> {
    return timed('updateTrack', 'update_track', { track });
  },

  removeTracks(ids: string[]): Promise<null> {
    return timed('removeTracks', 'remove_tracks', { ids });
  },

  importTracks(importPaths: string[], refresh = false): Promise<ScanResult> {
    return timed('importTracks', 'scan_library', { importPaths, refresh });
  },

  getAllArtists(): Promise<string[]> {
    return timed('getAllArtists', 'get_artists');
  },

  getArtistTracks(artist: string): Promise<AlbumGroup[]> {
    return timed('getArtistTracks', 'get_artist_tracks', { artist });
  },

  hasCompilations(): Promise<boolean> {
    return timed('hasCompilations', 'has_compilations');
  },

  getCompilationAlbums(): Promise<AlbumGroup[]> {
    return timed('getCompilationAlbums', 'get_compilation_albums');
  },

  getAllPlaylists(): Promise<Playlist[]> {
    return timed('getAllPlaylists', 'get_all_playlists');
  },

  /** Fails with "Playlist not found" for an unknown id. */
  getPlaylist(id: string): Promise<Playlist> {
    return timed('getPlaylist', 'get_playlist', { id });
  },

  createPlaylist(name: string, ids: string[]): Promise<Playlist> {
    return timed('createPlaylist', 'create_playlist', { name, ids });
  },

  renamePlaylist(id: string, name: string): Promise<Playlist> {
    return timed('renamePlaylist', 'rename_playlist', { id, name });
  },

  setPlaylistTracks(id: string, tracks: string[]): Promise<Playlist> {
    return timed('setPlaylistTracks', 'set_playlist_tracks', { id, tracks });
  },

  /** Answers at once; the back end then asks for a file on its own. */
  exportPlaylist(id: string): Promise<null> {
    return timed('exportPlaylist', 'export_playlist', { id });
  },

  deletePlaylist(id: string): Promise<null> {
    return timed('deletePlaylist', 'delete_playlist', { id });
  },

  reset(): Promise<null> {
    return timed('reset', 'reset');
  },
};

export default DatabaseBridge;
