import { createHashHistory, createRouter } from '@tanstack/react-router';
import RoutePending from '../components/RoutePending';
import { queryClient } from '../lib/queries';
import { routeTree } from './routeTree';

export const router = createRouter({
  routeTree,
  // the route lives in the URL fragment; the back end opens the start page by setting it
  history: createHashHistory(),
  context: { queryClient },
  scrollRestoration: false,
  // a load that waits for the library database to open says so (the frame is shown meanwhile)
  defaultPendingComponent: RoutePending,
  defaultPendingMinMs: 0,
});

declare module '@tanstack/react-router' {
  interface Register {
    router: typeof router;
  }
}
