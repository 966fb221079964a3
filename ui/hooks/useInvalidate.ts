import { useQueryClient } from '@tanstack/react-query';
import { useRouter } from '@tanstack/react-router';
import { useCallback } from 'react';
import { refreshAll } from '../lib/refresh';
import { logAndNotify } from '../lib/toast';

/** Yields the refresh: both cached queries out of date and the shown routes' loaders run again. Never fails. */
export function useInvalidate(): () => Promise<void> {
  const queryClient = useQueryClient();
  const router = useRouter();
  return useCallback(() => refreshAll(queryClient, router), [queryClient, router]);
}

/**
 * Runs an action and refreshes afterwards; a failure is reported with `logAndNotify` and is followed by
 * the refresh only when `refreshAfterFailure`. Never fails. Shared by `useInvalidateCallback` and
 * `useRefreshAfter`.
 */
export function useActionThenRefresh<Args extends unknown[]>(
  action: (...args: Args) => Promise<unknown>,
  refreshAfterFailure: boolean,
): (...args: Args) => Promise<void> {
  const invalidate = useInvalidate();
  return useCallback(
    async (...args: Args) => {
      try {
        await action(...args);
      } catch (err) {
        logAndNotify(err);
        if (!refreshAfterFailure) return;
      }
      await invalidate();
    },
    [action, refreshAfterFailure, invalidate],
  );
}

/** Runs an action, reports its failure with `logAndNotify`, and refreshes in every case. Never fails. */
export function useInvalidateCallback<Args extends unknown[]>(
  action: (...args: Args) => Promise<unknown>,
): (...args: Args) => Promise<void> {
  return useActionThenRefresh(action, true);
}
