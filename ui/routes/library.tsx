// Route /library: every track of the library in one flat, sortable, searchable list.
import { useQuery, useSuspenseQuery } from '@tanstack/react-query';
import { getRouteApi } from '@tanstack/react-router';
import TracksList from '../components/TracksList/TracksList';
import TracksListFallback from '../components/TracksList/TracksListFallback';
import type { QueueOrigin } from '../components/TracksList/external';
import View from '../components/widgets/View';
import { useFilteredTracks } from '../hooks/useFilteredTracks';
import { useTracksStatus } from '../hooks/useTracksStatus';
import { allTracksQuery, configQuery } from '../lib/queries';
import type { Track } from '../types/backend';

const route = getRouteApi('/library');

// one value for every render, so the list sees the same origin each time
const LIBRARY_ORIGIN: QueueOrigin = { type: 'library' };
const NO_TRACKS: Track[] = [];

export default function LibraryView() {
  const { playlists } = route.useLoaderData();
  const { data: config } = useSuspenseQuery(configQuery);
  const tracksQuery = useQuery(allTracksQuery);
  const tracks = useFilteredTracks(tracksQuery.data ?? NO_TRACKS, config.library_sort_by, config.library_sort_order);
  useTracksStatus(tracks);

  return (
    <View>
      <TracksListFallback isLoading={tracksQuery.isLoading} tracks={tracks}>
        <TracksList
          layout="default"
          data={tracks}
          queueOrigin={LIBRARY_ORIGIN}
          tracksDensity={config.track_view_density}
          playlists={playlists}
        />
      </TracksListFallback>
    </View>
  );
}
