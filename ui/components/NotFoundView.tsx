import { Trans } from '@lingui/react';
import { useLocation } from '@tanstack/react-router';

export default function NotFoundView() {
  const { pathname } = useLocation();
  return (
    <div role="status">
      <p>
        <Trans id="4an30p" values={{ 0: pathname }} />
      </p>
    </div>
  );
}
