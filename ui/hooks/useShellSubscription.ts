import { useEffect } from 'react';
import { logAndNotify } from '../lib/toast';
import type { UnlistenFn } from '../shell/event';

/**
 * Holds a subscription to the shell while mounted (a new one when `deps` change). A failed subscription
 * is reported; one that completes after the component went away is ended at once.
 */
export function useShellSubscription(subscribe: () => Promise<UnlistenFn>, deps: readonly unknown[]): void {
  useEffect(() => {
    let unlisten: UnlistenFn | null = null;
    let ended = false;
    subscribe().then(
      (stop) => {
        if (ended) stop();
        else unlisten = stop;
      },
      (err) => logAndNotify(err),
    );
    return () => {
      ended = true;
      unlisten?.();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, deps);
}
