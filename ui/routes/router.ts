import { createHashHistory, createRouter } from '@tanstack/react-router';
import { queryClient } from '../lib/queries';
import { routeTree } from './routeTree';

export const router = createRouter({
  routeTree,
  // the route lives in the URL fragment; the back end opens the start page by setting it
  history: createHashHistory(),
  context: { queryClient },
  scrollRestoration: false,
});

declare module '@tanstack/react-router' {
  interface Register {
    router: typeof router;
  }
}
