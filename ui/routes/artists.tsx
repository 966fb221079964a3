// Route /artists: the album artists in a side list, and beside it the chosen artist's albums or the
// compilations (the child routes).
import { useLingui } from '@lingui/react';
import { Outlet, getRouteApi, useLocation } from '@tanstack/react-router';
import SideNav from '../components/SideNav/SideNav';
import SideNavLink from '../components/SideNav/SideNavLink';
import TracksListFallback from '../components/TracksList/TracksListFallback';
import View from '../components/widgets/View';
import { isExactly } from './redirects';

const route = getRouteApi('/artists');

export default function ArtistsView() {
  const { i18n } = useLingui();
  const { artists, hasCompilations } = route.useLoaderData();
  const { pathname } = useLocation();

  const sideNav = (
    <SideNav
      title={i18n._({ id: 'R_7J0Z', message: 'Artists' })}
      bottomContent={
        hasCompilations ? (
          <SideNavLink
            id="compilations"
            label={i18n._({ id: 'ELUPpd', message: 'Compilations' })}
            linkOptions={{ to: '/artists/presets/compilations' }}
          />
        ) : undefined
      }
    >
      {artists.map((artist) => (
        <SideNavLink
          key={artist}
          id={artist}
          label={artist}
          linkOptions={{ to: '/artists/$artistID', params: { artistID: artist } }}
        />
      ))}
    </SideNav>
  );

  return (
    <View sideNav={sideNav}>
      {isExactly(pathname, '/artists') ? <TracksListFallback isLoading={false} tracks={[]} /> : <Outlet />}
    </View>
  );
}
