// Renders player views in tests: a player over a fake audio element, the English catalog, and a small
// router with the routes the player's views link to.
import { I18nProvider } from '@lingui/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import {
  Outlet,
  RouterProvider,
  createMemoryHistory,
  createRootRoute,
  createRoute,
  createRouter,
} from '@tanstack/react-router';
import { act, render } from '@testing-library/react';
import type { ReactNode } from 'react';
import { i18n, loadLanguage } from '../lib/i18n';
import { FakeAudio } from '../lib/player.fakeAudio';
import { Player, type PlayerOptions } from '../lib/player';
import { PlayerContext } from './usePlayerState';

export function makeTestPlayer(options: PlayerOptions = {}) {
  const audio = new FakeAudio();
  const player = new Player(options, { audio, mediaSession: null, random: () => 0 });
  return { audio, player };
}

const VIEW_PATHS = [
  '/library',
  '/playlists',
  '/playlists/$playlistID',
  '/artists/$artistID',
  '/artists/presets/compilations',
  '/settings/library',
];

function testRouter(ui: ReactNode, path: string) {
  const root = createRootRoute({
    component: () => (
      <>
        {ui}
        <Outlet />
      </>
    ),
  });
  const views = VIEW_PATHS.map((viewPath) =>
    createRoute({ getParentRoute: () => root, path: viewPath, component: () => null }),
  );
  return createRouter({
    routeTree: root.addChildren(views),
    history: createMemoryHistory({ initialEntries: [path] }),
  });
}

/** Renders `ui` with `player` as the page's player, inside a router that starts at `path`. */
export async function renderWithPlayer(ui: ReactNode, player: Player, path = '/library') {
  await loadLanguage('en');
  const router = testRouter(ui, path);
  let result!: ReturnType<typeof render>;
  await act(async () => {
    result = render(
      <QueryClientProvider client={new QueryClient()}>
        <I18nProvider i18n={i18n}>
          <PlayerContext.Provider value={player}>
            <RouterProvider router={router as never} />
          </PlayerContext.Provider>
        </I18nProvider>
      </QueryClientProvider>,
    );
    await router.load();
  });
  return { ...result, router };
}
