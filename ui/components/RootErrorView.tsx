import { Trans, useLingui } from '@lingui/react';
import { useRouter, type ErrorComponentProps } from '@tanstack/react-router';
import { useEffect } from 'react';
import AppAPI from '../lib/AppAPI';
import * as logger from '../lib/logger';
import ReloadOrReport from './ReloadOrReport';
import { ViewNotice } from './widgets/ViewNotice';

/** The shell's refusal of a database command while the library database is still opening. */
export function isDatabaseNotReady(errorMessage: string): boolean {
  return errorMessage.startsWith('state not managed for field');
}

// How long the view waits before it loads the route again while the database opens: short at first,
// then at most every two seconds.
const FIRST_RETRY_MS = 200;
const LONGEST_RETRY_MS = 2000;

// The window is shown once per page load from here; later failures find it shown already.
let windowShown = false;

export function resetErrorViewForTests(): void {
  windowShown = false;
}

/**
 * A failed route load: replaces the whole frame until the next load completes or a reload. The frame,
 * whose start-up shows the window, is not on screen, so this view shows the window itself. A load
 * that failed only because the database is still opening is tried again until it succeeds.
 */
export default function RootErrorView({ error }: Pick<ErrorComponentProps, 'error'>) {
  useLingui();
  const router = useRouter();
  const value: unknown = error;
  const errorMessage = value instanceof Error ? value.message : typeof value === 'string' ? value : 'Unknown error';
  const waitingForDatabase = isDatabaseNotReady(errorMessage);
  // once per error shown, not again on every redraw of the view
  useEffect(() => logger.error(errorMessage), [errorMessage]);

  useEffect(() => {
    if (windowShown) return;
    windowShown = true;
    AppAPI.showWindow().catch((err: unknown) => logger.error(String(err)));
  }, []);

  useEffect(() => {
    if (!waitingForDatabase) return;
    let cancelled = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const retry = (delay: number) => {
      timer = setTimeout(() => {
        router
          .invalidate()
          .catch(() => undefined)
          .finally(() => {
            // a successful load replaces this view, which then stops trying
            if (!cancelled) retry(Math.min(delay * 2, LONGEST_RETRY_MS));
          });
      }, delay);
    };
    retry(FIRST_RETRY_MS);
    return () => {
      cancelled = true;
      clearTimeout(timer);
    };
  }, [waitingForDatabase, router]);

  return (
    <ViewNotice>
      <p>
        <span role="img" aria-label="boom">
          💥
        </span>{' '}
        <Trans id="i4whxP" message="Something wrong happened: {errorMessage}" values={{ errorMessage }} />
      </p>
      <ReloadOrReport />
    </ViewNotice>
  );
}
