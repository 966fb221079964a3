// Route /artists/presets/compilations: the compilation albums, each row's title followed by its artists.
import { getRouteApi } from '@tanstack/react-router';
import AlbumGroupsView from '../components/AlbumGroupsView';
import type { QueueOrigin } from '../components/TracksList/external';

const route = getRouteApi('/artists/presets/compilations');

const COMPILATIONS_ORIGIN: QueueOrigin = { type: 'compilations' };

export default function CompilationsView() {
  const { albums, playlists } = route.useLoaderData();
  const { focused_album } = route.useSearch();

  return (
    <AlbumGroupsView
      albums={albums}
      playlists={playlists}
      focusedAlbum={focused_album}
      queueOrigin={COMPILATIONS_ORIGIN}
      showArtistInTitle
    />
  );
}
