import { Trans, useLingui } from '@lingui/react';
import type { ErrorComponentProps } from '@tanstack/react-router';
import { useEffect } from 'react';
import * as logger from '../lib/logger';
import ReloadOrReport from './ReloadOrReport';
import { ViewNotice } from './widgets/ViewNotice';

/** A failed route load: replaces the whole frame until the next load completes or a reload. */
export default function RootErrorView({ error }: Pick<ErrorComponentProps, 'error'>) {
  useLingui();
  const value: unknown = error;
  const errorMessage = value instanceof Error ? value.message : typeof value === 'string' ? value : 'Unknown error';
  // once per error shown, not again on every redraw of the view
  useEffect(() => logger.error(errorMessage), [errorMessage]);
  return (
    <ViewNotice>
      <p>
        <span role="img" aria-label="boom">
          💥
        </span>{' '}
        <Trans id="i4whxP" values={{ errorMessage }} />
      </p>
      <ReloadOrReport />
    </ViewNotice>
  );
}
