// Route /artists/presets/compilations: the compilation albums, each row's title followed by its artists.
import { useSuspenseQuery } from '@tanstack/react-query';
import { getRouteApi } from '@tanstack/react-router';
import TracksList from '../components/TracksList/TracksList';
import TracksListFallback from '../components/TracksList/TracksListFallback';
import type { QueueOrigin } from '../components/TracksList/external';
import { useFilteredTracksGroups } from '../hooks/useFilteredTracks';
import { useScrollToFocusedAlbum } from '../hooks/useScrollToFocusedAlbum';
import { useTracksStatus } from '../hooks/useTracksStatus';
import { configQuery } from '../lib/queries';

const route = getRouteApi('/artists/presets/compilations');

const COMPILATIONS_ORIGIN: QueueOrigin = { type: 'compilations' };

export default function CompilationsView() {
  const { albums, playlists } = route.useLoaderData();
  const { focused_album } = route.useSearch();
  const { data: config } = useSuspenseQuery(configQuery);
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
        queueOrigin={COMPILATIONS_ORIGIN}
        showArtistInTitle
      />
    </TracksListFallback>
  );
}
