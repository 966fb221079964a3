// The page's router over the route table, and how it shows a view whose load takes long.
import type { QueryClient } from '@tanstack/react-query';
import { createRouter, type RouterHistory } from '@tanstack/react-router';
import RoutePending from '../components/RoutePending';
import { hasDatabaseAnswered, watchDatabaseOpening } from '../lib/databaseOpening';
import { routeTree } from './routeTree';

export function createAppRouter(history: RouterHistory, queryClient: QueryClient) {
  const router = createRouter({
    routeTree,
    history,
    context: { queryClient },
    scrollRestoration: false,
    // a load that waits for the library database to open says so (the frame is shown meanwhile)
    defaultPendingComponent: RoutePending,
    defaultPendingMinMs: 0,
  });

  // Until the library database first answers, a load may be waiting for it to open: after a second
  // the frame shows, with the pending view saying so. Once it answered no load waits for it any more,
  // and a slow load keeps the view on screen until its data is there instead of swapping in an empty one.
  const keepViews = (): boolean => {
    if (!hasDatabaseAnswered()) return false;
    router.update({ ...router.options, defaultPendingMs: Infinity });
    return true;
  };
  if (!keepViews()) {
    const stop = watchDatabaseOpening(() => {
      if (keepViews()) stop();
    });
  }
  return router;
}
