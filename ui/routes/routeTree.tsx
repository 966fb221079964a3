// The route table. Every view is the default export of its own module in this folder, named after its
// path ("library", "artists._artistID", "settings.about"...): `export default function SomeView()`.
// The views' modules are fetched the first time their route is entered, except the artist views,
// which are part of the main module. A view reads its route's data with
// `getRouteApi('<route path>').useLoaderData()` / `.useParams()` / `.useSearch()`.
//
// Every failure of a before-load step or a loader reaches the root's error view, which replaces the
// whole frame: child routes carry no error view of their own.
import { createRootRouteWithContext, createRoute, lazyRouteComponent, redirect } from '@tanstack/react-router';
import type { QueryClient } from '@tanstack/react-query';
import AppFrame from '../components/AppFrame';
import NotFoundView from '../components/NotFoundView';
import RootErrorView from '../components/RootErrorView';
import DatabaseBridge from '../lib/DatabaseBridge';
import player from '../lib/player';
import { allTracksQuery, configQuery } from '../lib/queries';
import { getShellVersion, getVersion } from '../shell/app';
import { invoke } from '../shell/core';
import type { AlbumGroup, Playlist, Track } from '../types/backend';
import ArtistsView from './artists';
import ArtistView from './artists._artistID';
import {
  artistsRedirectTarget,
  isExactly,
  playlistsRedirectTarget,
  validateFocusedAlbumSearch,
  validateRootSearch,
  type OriginForRedirect,
} from './redirects';

export type RouterContext = { queryClient: QueryClient };

const queueOrigin = (): OriginForRedirect => player.getQueueOrigin();

export const rootRoute = createRootRouteWithContext<RouterContext>()({
  component: AppFrame,
  errorComponent: RootErrorView,
  notFoundComponent: NotFoundView,
  validateSearch: validateRootSearch,
  // the config query starts from the injected record, so this completes at once
  loader: ({ context }) => context.queryClient.ensureQueryData(configQuery),
});

export const LibraryRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: '/library',
  component: lazyRouteComponent(() => import('./library')),
  loader: async ({ context }): Promise<{ playlists: Playlist[] }> => {
    // a prefetch: its failure is not the route's; the view's own use of the query fetches again, with retries
    const [, playlists] = await Promise.all([
      context.queryClient.prefetchQuery(allTracksQuery),
      DatabaseBridge.getAllPlaylists(),
    ]);
    return { playlists };
  },
});

export const ArtistsRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: '/artists',
  component: ArtistsView,
  beforeLoad: async ({ location }) => {
    const [artists, hasCompilations] = await Promise.all([DatabaseBridge.getAllArtists(), DatabaseBridge.hasCompilations()]);
    if (isExactly(location.pathname, '/artists')) {
      const target = artistsRedirectTarget(artists, hasCompilations, queueOrigin());
      if (target?.to === '/artists/$artistID') {
        throw redirect({ to: '/artists/$artistID', params: { artistID: target.artistID }, replace: true });
      }
      if (target) throw redirect({ to: '/artists/presets/compilations', replace: true });
    }
    return { artists, hasCompilations };
  },
  // the side list is read again on every navigation in the area: without this the router keeps the
  // parent's loader data while only the child changes (an artist gone after a scan would stay listed)
  shouldReload: true,
  loader: ({ context }): { artists: string[]; hasCompilations: boolean } => ({
    artists: context.artists,
    hasCompilations: context.hasCompilations,
  }),
});

export const ArtistsArtistIDRoute = createRoute({
  getParentRoute: () => ArtistsRoute,
  path: '$artistID',
  component: ArtistView,
  validateSearch: validateFocusedAlbumSearch,
  loader: async ({ params }): Promise<{ albums: AlbumGroup[]; playlists: Playlist[] }> => {
    const [albums, playlists] = await Promise.all([
      DatabaseBridge.getArtistTracks(params.artistID),
      DatabaseBridge.getAllPlaylists(),
    ]);
    return { albums, playlists };
  },
});

export const ArtistsPresetsCompilationsRoute = createRoute({
  getParentRoute: () => ArtistsRoute,
  path: 'presets/compilations',
  component: lazyRouteComponent(() => import('./artists.presets.compilations')),
  validateSearch: validateFocusedAlbumSearch,
  loader: async (): Promise<{ albums: AlbumGroup[]; playlists: Playlist[] }> => {
    const [albums, playlists] = await Promise.all([DatabaseBridge.getCompilationAlbums(), DatabaseBridge.getAllPlaylists()]);
    return { albums, playlists };
  },
});

export const PlaylistsRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: '/playlists',
  component: lazyRouteComponent(() => import('./playlists')),
  beforeLoad: async ({ params }) => {
    const playlists = await DatabaseBridge.getAllPlaylists();
    const playlistID = (params as { playlistID?: string }).playlistID;
    if (playlistID === undefined || playlistID === '') {
      const target = playlistsRedirectTarget(playlists, queueOrigin());
      if (target !== null) {
        throw redirect({ to: '/playlists/$playlistID', params: { playlistID: target }, replace: true });
      }
    }
    return { playlists };
  },
  // the list is read again on every navigation in the area: without this the router keeps the parent's
  // loader data while only the child changes (a deleted playlist would stay in the side list)
  shouldReload: true,
  loader: ({ context }): { playlists: Playlist[] } => ({ playlists: context.playlists }),
});

export const PlaylistsPlaylistIDRoute = createRoute({
  getParentRoute: () => PlaylistsRoute,
  path: '$playlistID',
  component: lazyRouteComponent(() => import('./playlists._playlistID')),
  loader: async ({ params }): Promise<{ playlistTracks: Track[] }> => {
    let playlist: Playlist;
    try {
      playlist = await DatabaseBridge.getPlaylist(params.playlistID);
    } catch (err) {
      // a playlist deleted or never there: open the section, which picks one
      if (err === 'Playlist not found') throw redirect({ to: '/playlists', replace: true });
      throw err;
    }
    return { playlistTracks: await DatabaseBridge.getTracks(playlist.tracks) };
  },
});

export const TracksTrackIDRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: '/tracks/$trackID',
  component: lazyRouteComponent(() => import('./tracks._trackID')),
  loader: async ({ params }): Promise<{ track: Track }> => {
    if (params.trackID == null) throw new Error('Track ID should not be null');
    const [track] = await DatabaseBridge.getTracks([params.trackID]);
    if (!track) throw new Error('Track not found');
    return { track };
  },
});

export const SettingsRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: '/settings',
  component: lazyRouteComponent(() => import('./settings')),
  beforeLoad: ({ location }) => {
    if (isExactly(location.pathname, '/settings')) throw redirect({ to: '/settings/library', replace: true });
  },
  loader: async (): Promise<{ version: string; frameworkVersion: string; appStorageDir: string }> => {
    const [version, frameworkVersion, appStorageDir] = await Promise.all([
      getVersion(),
      getShellVersion(),
      invoke<string>('plugin:config|get_storage_dir'),
    ]);
    return { version, frameworkVersion, appStorageDir };
  },
});

export const SettingsLibraryRoute = createRoute({
  getParentRoute: () => SettingsRoute,
  path: 'library',
  component: lazyRouteComponent(() => import('./settings.library')),
});

export const SettingsAudioRoute = createRoute({
  getParentRoute: () => SettingsRoute,
  path: 'audio',
  component: lazyRouteComponent(() => import('./settings.audio')),
});

export const SettingsUiRoute = createRoute({
  getParentRoute: () => SettingsRoute,
  path: 'ui',
  component: lazyRouteComponent(() => import('./settings.ui')),
});

export const SettingsAboutRoute = createRoute({
  getParentRoute: () => SettingsRoute,
  path: 'about',
  component: lazyRouteComponent(() => import('./settings.about')),
});

export const routeTree = rootRoute.addChildren([
  LibraryRoute,
  ArtistsRoute.addChildren([ArtistsArtistIDRoute, ArtistsPresetsCompilationsRoute]),
  PlaylistsRoute.addChildren([PlaylistsPlaylistIDRoute]),
  TracksTrackIDRoute,
  SettingsRoute.addChildren([SettingsLibraryRoute, SettingsAudioRoute, SettingsUiRoute, SettingsAboutRoute]),
]);
