// Route /playlists: every playlist in a side list with a "+" button, and the open playlist beside it.
import { useLingui } from '@lingui/react';
import { Outlet, getRouteApi, useMatchRoute, useNavigate } from '@tanstack/react-router';
import { useCallback } from 'react';
import SideNav from '../components/SideNav/SideNav';
import SideNavLink from '../components/SideNav/SideNavLink';
import IconButton from '../components/widgets/IconButton';
import Link from '../components/widgets/Link';
import View from '../components/widgets/View';
import { ViewNotice, ViewNoticeSub } from '../components/widgets/ViewNotice';
import { useInvalidate, useInvalidateCallback } from '../hooks/useInvalidate';
import DatabaseBridge from '../lib/DatabaseBridge';
import PlaylistsAPI from '../stores/PlaylistsAPI';

const route = getRouteApi('/playlists');

export default function PlaylistsView() {
  const { i18n } = useLingui();
  const { playlists } = route.useLoaderData();
  const navigate = useNavigate();
  const invalidate = useInvalidate();
  const matchRoute = useMatchRoute();
  const playlistOpen = matchRoute({ to: '/playlists/$playlistID' }) !== false;

  const createPlaylist = useCallback(async () => {
    const playlist = await PlaylistsAPI.create(i18n._({ id: 'dMizp8', message: 'New playlist' }));
    if (playlist === null) return;
    await invalidate();
    await navigate({ to: '/playlists/$playlistID', params: { playlistID: playlist.id } });
  }, [i18n, invalidate, navigate]);

  const rename = useInvalidateCallback(PlaylistsAPI.rename);
  const remove = useInvalidateCallback(PlaylistsAPI.remove);
  const duplicate = useInvalidateCallback(PlaylistsAPI.duplicate);

  const sideNav = (
    <SideNav
      title={i18n._({ id: 'fI-mNw', message: 'Playlists' })}
      actions={
        <IconButton
          icon="plus"
          label={i18n._({ id: 'Ki2Oh6', message: 'New Playlist' })}
          onClick={() => void createPlaylist()}
        />
      }
    >
      {playlists.map((playlist) => (
        <SideNavLink
          key={playlist.id}
          id={playlist.id}
          label={playlist.name}
          linkOptions={{ to: '/playlists/$playlistID', params: { playlistID: playlist.id } }}
          onRename={(id, name) => void rename(id, name)}
          contextMenuItems={[
            {
              text: i18n._({ id: 'cnGeoo', message: 'Delete' }),
              action: () => void remove(playlist.id),
            },
            { item: 'Separator' },
            {
              text: i18n._({ id: 'euc6Ns', message: 'Duplicate' }),
              action: () => void duplicate(playlist.id),
            },
            { item: 'Separator' },
            {
              text: i18n._({ id: 'GS-Mus', message: 'Export' }),
              // the back end answers at once and asks for the file itself; nothing to report here
              action: () => void DatabaseBridge.exportPlaylist(playlist.id).catch(() => undefined),
            },
          ]}
        />
      ))}
    </SideNav>
  );

  let main;
  if (playlists.length === 0) {
    main = (
      <ViewNotice>
        <p>{i18n._({ id: 'uAuGfr', message: "You haven't created any playlist yet" })}</p>
        <ViewNoticeSub>
          <Link onClick={() => void createPlaylist()}>{i18n._({ id: 'a_NzGD', message: 'create one now' })}</Link>
        </ViewNoticeSub>
      </ViewNotice>
    );
  } else if (playlistOpen) {
    main = <Outlet />;
  } else {
    main = (
      <ViewNotice>
        <p>{i18n._({ id: 'zaplYS', message: 'No playlist selected' })}</p>
      </ViewNotice>
    );
  }

  return <View sideNav={sideNav}>{main}</View>;
}
