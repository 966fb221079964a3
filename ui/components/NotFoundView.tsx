import { Trans, useLingui } from '@lingui/react';
import { useLocation } from '@tanstack/react-router';
import ReloadOrReport from './ReloadOrReport';
import { ViewNotice } from './widgets/ViewNotice';

/** A path that matches no route, shown in the main region. */
export default function NotFoundView() {
  const { i18n } = useLingui();
  const pathname = useLocation({ select: (location) => location.pathname });
  return (
    <ViewNotice>
      <p>
        <span role="img" aria-label={i18n._({ id: '7uFbd0', message: 'how?' })}>
          🤔
        </span>{' '}
        <Trans id="4an30p" message="View not found ({0}). How did you get here?" values={{ 0: pathname }} />
      </p>
      <ReloadOrReport />
    </ViewNotice>
  );
}
