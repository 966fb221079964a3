// Route /playlists/$playlistID: the open playlist as an unsorted list, reorderable while no search runs.
import { Trans, useLingui } from '@lingui/react';
import { useSuspenseQuery } from '@tanstack/react-query';
import { getRouteApi } from '@tanstack/react-router';
import { useCallback, useMemo } from 'react';
import type { ExtraContextMenuEntry } from '../components/TracksList/contextMenu';
import type { QueueOrigin } from '../components/TracksList/external';
import TracksList from '../components/TracksList/TracksList';
import Link from '../components/widgets/Link';
import { ViewNotice, ViewNoticeSub } from '../components/widgets/ViewNotice';
import { useFilteredTracks } from '../hooks/useFilteredTracks';
import { useInvalidateCallback } from '../hooks/useInvalidate';
import { useTracksStatus } from '../hooks/useTracksStatus';
import { configQuery } from '../lib/queries';
import PlaylistsAPI from '../stores/PlaylistsAPI';
import { useLibraryUIStore } from '../stores/store';
import type { Track } from '../types/backend';

const route = getRouteApi('/playlists/$playlistID');
const parentRoute = getRouteApi('/playlists');

export default function PlaylistView() {
  const { i18n } = useLingui();
  const { playlistTracks } = route.useLoaderData();
  const { playlistID } = route.useParams();
  const { playlists } = parentRoute.useLoaderData();
  const { data: config } = useSuspenseQuery(configQuery);
  const search = useLibraryUIStore((state) => state.search);
  const reorderTracks = useInvalidateCallback(PlaylistsAPI.reorderTracks);
  const removeTracks = useInvalidateCallback(PlaylistsAPI.removeTracks);

  // the search filter alone: the playlist's order stays
  const tracks = useFilteredTracks(playlistTracks);
  useTracksStatus(tracks);

  const queueOrigin = useMemo<QueueOrigin>(() => ({ type: 'playlist', playlistID }), [playlistID]);

  const onReorder = useCallback((reordered: Track[]) => void reorderTracks(playlistID, reordered), [playlistID, reorderTracks]);

  const extraContextMenu = useMemo<ExtraContextMenuEntry[]>(
    () => [
      {
        label: i18n._({ id: 'KDGWg5', message: 'Remove from playlist' }),
        action: (selectedIds) => void removeTracks(playlistID, selectedIds),
      },
    ],
    [i18n, playlistID, removeTracks],
  );

  if (playlistTracks.length === 0) {
    return (
      <ViewNotice>
        <p>{i18n._({ id: 'auWFIq', message: 'Empty playlist' })}</p>
        <ViewNoticeSub>
          <Trans
            id="Bs7JgS"
            message="You can add tracks from the <0>library view</0>"
            components={{ 0: <Link linkOptions={{ to: '/library' }} /> }}
          />
        </ViewNoticeSub>
      </ViewNotice>
    );
  }
  if (tracks.length === 0 && search !== '') {
    return (
      <ViewNotice>
        <p>{i18n._({ id: '7XLiUz', message: 'Your search returned no results' })}</p>
      </ViewNotice>
    );
  }
  return (
    <TracksList
      layout="default"
      data={tracks}
      tracksDensity={config.track_view_density}
      playlists={playlists}
      queueOrigin={queueOrigin}
      reorderable
      // a drop made while searching writes nothing: the next render shows the stored order
      onReorder={search === '' ? onReorder : undefined}
      extraContextMenu={extraContextMenu}
    />
  );
}
