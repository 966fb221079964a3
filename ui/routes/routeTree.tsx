// The route table. The views of the later routes replace the placeholders below; each route's view is a
// module of its own, fetched the first time its route is entered.
import { Outlet, createRootRouteWithContext, createRoute, lazyRouteComponent } from '@tanstack/react-router';
import type { QueryClient } from '@tanstack/react-query';
import { useEffect } from 'react';
import ToastHost from '../components/ToastHost';
import { configQuery } from '../lib/queries';
import { invoke } from '../shell/core';
import { logAndNotify } from '../lib/toast';

export type RouterContext = { queryClient: QueryClient };

// Stands in for the application frame until it exists: it shows the window, which the frame's start-up
// sequence does in the end.
function FramePlaceholder() {
  useEffect(() => {
    invoke('plugin:app-menu|show_window').catch((err) => logAndNotify(err));
  }, []);
  return (
    <>
      <main>
        <Outlet />
      </main>
      <ToastHost />
    </>
  );
}

export const rootRoute = createRootRouteWithContext<RouterContext>()({
  component: FramePlaceholder,
  // the config query starts from the injected record, so this completes at once
  loader: ({ context }) => context.queryClient.ensureQueryData(configQuery),
});

const placeholder = lazyRouteComponent(() => import('./placeholder'));

const sectionRoutes = ['/library', '/artists', '/playlists', '/settings'].map((path) =>
  createRoute({ getParentRoute: () => rootRoute, path, component: placeholder }),
);

export const routeTree = rootRoute.addChildren(sectionRoutes);
