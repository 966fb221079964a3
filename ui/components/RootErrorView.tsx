import { Trans, useLingui } from '@lingui/react';
import { type ErrorComponentProps } from '@tanstack/react-router';
import { useEffect } from 'react';
import AppAPI from '../lib/AppAPI';
import * as logger from '../lib/logger';
import ReloadOrReport from './ReloadOrReport';
import { ViewNotice } from './widgets/ViewNotice';

// The window is shown once per page load from here; later failures find it shown already.
let windowShown = false;

export function resetErrorViewForTests(): void {
  windowShown = false;
}

/**
 * A failed route load: replaces the whole frame until the next load completes or a reload. The frame,
 * whose start-up shows the window, is not on screen, so this view shows the window itself. (A load
 * does not fail while the database opens: its calls wait for it, lib/databaseOpening.ts.)
 */
export default function RootErrorView({ error }: Pick<ErrorComponentProps, 'error'>) {
  useLingui();
  const value: unknown = error;
  const errorMessage = value instanceof Error ? value.message : typeof value === 'string' ? value : 'Unknown error';
  // once per error shown, not again on every redraw of the view
  useEffect(() => logger.error(errorMessage), [errorMessage]);

  useEffect(() => {
    if (windowShown) return;
    windowShown = true;
    AppAPI.showWindow().catch((err: unknown) => logger.error(String(err)));
  }, []);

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
