import { Trans } from '@lingui/react';
import type { ErrorComponentProps } from '@tanstack/react-router';

export default function RootErrorView({ error }: ErrorComponentProps) {
  const errorMessage = error instanceof Error ? error.message : typeof error === 'string' ? error : 'Unknown error';
  return (
    <div role="status">
      <p>
        <Trans id="i4whxP" values={{ errorMessage }} />
      </p>
    </div>
  );
}
