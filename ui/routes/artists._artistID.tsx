// Route /artists/$artistID: one album artist's albums, one block per album.
import { getRouteApi } from '@tanstack/react-router';
import { useMemo } from 'react';
import AlbumGroupsView from '../components/AlbumGroupsView';
import type { QueueOrigin } from '../components/TracksList/external';

const route = getRouteApi('/artists/$artistID');

export default function ArtistView() {
  const { albums, playlists } = route.useLoaderData();
  const { artistID } = route.useParams();
  const { focused_album } = route.useSearch();
  const queueOrigin = useMemo((): QueueOrigin => ({ type: 'artist', artistID }), [artistID]);

  return <AlbumGroupsView albums={albums} playlists={playlists} focusedAlbum={focused_album} queueOrigin={queueOrigin} />;
}
