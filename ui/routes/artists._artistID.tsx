// Route /artists/$artistID: one album artist's albums, one block per album.
import { useSuspenseQuery } from '@tanstack/react-query';
import { getRouteApi } from '@tanstack/react-router';
import { useMemo } from 'react';
import TracksList from '../components/TracksList/TracksList';
import TracksListFallback from '../components/TracksList/TracksListFallback';
import type { QueueOrigin } from '../components/TracksList/external';
import { useFilteredTracksGroups } from '../hooks/useFilteredTracks';
import { useScrollToFocusedAlbum } from '../hooks/useScrollToFocusedAlbum';
import { useTracksStatus } from '../hooks/useTracksStatus';
import { configQuery } from '../lib/queries';

const route = getRouteApi('/artists/$artistID');

export default function ArtistView() {
  const { albums, playlists } = route.useLoaderData();
  const { artistID } = route.useParams();
  const { focused_album } = route.useSearch();
  const { data: config } = useSuspenseQuery(configQuery);
  const queueOrigin = useMemo((): QueueOrigin => ({ type: 'artist', artistID }), [artistID]);
  const groups = useFilteredTracksGroups(albums);
  useTracksStatus(groups);
  useScrollToFocusedAlbum(focused_album);

  return (
    <TracksListFallback isLoading={false} tracks={groups}>
      <TracksList
        layout="grouped"
        data={groups}
        tracksDensity={config.track_view_density}
        playlists={playlists}
        queueOrigin={queueOrigin}
      />
    </TracksListFallback>
  );
}
