import { useActionThenRefresh } from './useInvalidate';

/**
 * Runs an action and refreshes once it succeeded; a failure is reported with `logAndNotify` and no
 * refresh follows. Never fails. (`useInvalidateCallback` is the form that refreshes in every case.)
 */
export function useRefreshAfter<Args extends unknown[]>(
  action: (...args: Args) => Promise<unknown>,
): (...args: Args) => Promise<void> {
  return useActionThenRefresh(action, false);
}
