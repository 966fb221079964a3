// The choices behind the section redirects, kept free of the router so they can be checked alone.
import type { Playlist } from '../types/backend';

/** Where the play queue was started, as far as the redirects care. */
export type OriginForRedirect = { type: string; artistID?: string; playlistID?: string } | null | undefined;

export type ArtistsTarget = { to: '/artists/$artistID'; artistID: string } | { to: '/artists/presets/compilations' } | null;

/**
 * The page `/artists` opens on: the artist the queue was started from, else the first artist, else the
 * compilations, else none (stay). An album artist named "" has no path of its own ("/artists/" is
 * `/artists` again), so it is never a target: sending the page there would redirect for ever.
 */
export function artistsRedirectTarget(
  artists: readonly string[],
  hasCompilations: boolean,
  origin: OriginForRedirect,
): ArtistsTarget {
  const named = artists.filter((artist) => artist !== '');
  if (named.length > 0) {
    if (origin?.type === 'artist' && typeof origin.artistID === 'string' && origin.artistID !== '') {
      return { to: '/artists/$artistID', artistID: origin.artistID };
    }
    return { to: '/artists/$artistID', artistID: named[0]! };
  }
  if (hasCompilations) return { to: '/artists/presets/compilations' };
  return null;
}

/** The playlist `/playlists` opens on: the queue's playlist when it still exists, else the first; none when empty. */
export function playlistsRedirectTarget(playlists: readonly Playlist[], origin: OriginForRedirect): string | null {
  const first = playlists[0];
  if (!first) return null;
  if (origin?.type === 'playlist' && playlists.some((p) => p.id === origin.playlistID)) {
    return origin.playlistID!;
  }
  return first.id;
}

/** The path without a trailing "/", so "/artists/" counts as exactly `/artists`. */
export function isExactly(pathname: string, path: string): boolean {
  const trimmed = pathname.length > 1 ? pathname.replace(/\/+$/, '') : pathname;
  return trimmed === path;
}

// The router lays a route's validated search over the raw one, so a dropped key is given as undefined
// to hide the raw value.

/** `jump_to_playing_track`: true when present and truthy, dropped otherwise. */
export function validateRootSearch(search: Record<string, unknown>): { jump_to_playing_track?: true } {
  return { jump_to_playing_track: search.jump_to_playing_track ? true : undefined };
}

/** `focused_album`: kept when a non-empty text, dropped otherwise. */
export function validateFocusedAlbumSearch(search: Record<string, unknown>): { focused_album?: string } {
  const value = search.focused_album;
  return { focused_album: typeof value === 'string' && value !== '' ? value : undefined };
}
