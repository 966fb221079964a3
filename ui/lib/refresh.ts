import type { QueryClient } from '@tanstack/react-query';
import { ALL_TRACKS_KEY, CONFIG_KEY } from './queries';

/** What the refresh needs of the router: running the loaders of the routes on screen again. */
export type InvalidatableRouter = { invalidate: () => unknown };

/** The outcome of a part of the refresh, whether it returns a promise, a value or throws. */
function settle(part: () => unknown): Promise<unknown> {
  try {
    return Promise.resolve(part());
  } catch (err) {
    return Promise.reject(err);
  }
}

/**
 * The refresh: marks both cached queries out of date and reruns the shown routes' loaders, all three at
 * once. Completes when all have settled; failures are ignored (a failing loader shows its error view).
 */
export async function refreshAll(queryClient: QueryClient, router: InvalidatableRouter): Promise<void> {
  await Promise.allSettled([
    settle(() => queryClient.invalidateQueries({ queryKey: ALL_TRACKS_KEY })),
    settle(() => queryClient.invalidateQueries({ queryKey: CONFIG_KEY })),
    settle(() => router.invalidate()),
  ]);
}
