import { useCallback } from 'react';
import { logAndNotify } from '../lib/toast';
import { useInvalidate } from './useInvalidate';

/**
 * Runs an action and refreshes once it succeeded; a failure is reported with `logAndNotify` and no
 * refresh follows. Never fails. (`useInvalidateCallback` is the form that refreshes in every case.)
 */
export function useRefreshAfter<Args extends unknown[]>(
  action: (...args: Args) => Promise<unknown>,
): (...args: Args) => Promise<void> {
  const invalidate = useInvalidate();
  return useCallback(
    async (...args: Args) => {
      try {
        await action(...args);
      } catch (err) {
        logAndNotify(err);
        return;
      }
      await invalidate();
    },
    [action, invalidate],
  );
}
