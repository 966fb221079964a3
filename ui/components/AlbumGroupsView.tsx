// The album-grouped track list of the artists area (one artist's albums, or the compilations): the
// search applied, the status line kept, the focused album scrolled to.
import { useSuspenseQuery } from '@tanstack/react-query';
import { useFilteredTracksGroups } from '../hooks/useFilteredTracks';
import { useScrollToFocusedAlbum } from '../hooks/useScrollToFocusedAlbum';
import { useTracksStatus } from '../hooks/useTracksStatus';
import { configQuery } from '../lib/queries';
import type { AlbumGroup, Playlist } from '../types/backend';
import TracksList from './TracksList/TracksList';
import TracksListFallback from './TracksList/TracksListFallback';
import type { QueueOrigin } from './TracksList/external';

type Props = {
  albums: AlbumGroup[];
  playlists: Playlist[];
  focusedAlbum: string | undefined;
  queueOrigin: QueueOrigin;
  showArtistInTitle?: boolean;
};

export default function AlbumGroupsView({ albums, playlists, focusedAlbum, queueOrigin, showArtistInTitle }: Props) {
  const { data: config } = useSuspenseQuery(configQuery);
  const groups = useFilteredTracksGroups(albums);
  useTracksStatus(groups);
  useScrollToFocusedAlbum(focusedAlbum);

  return (
    <TracksListFallback isLoading={false} tracks={groups}>
      <TracksList
        layout="grouped"
        data={groups}
        tracksDensity={config.track_view_density}
        playlists={playlists}
        queueOrigin={queueOrigin}
        showArtistInTitle={showArtistInTitle}
      />
    </TracksListFallback>
  );
}
