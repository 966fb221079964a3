import { useLingui } from '@lingui/react';
import { useSyncExternalStore } from 'react';
import { isDatabaseOpening, watchDatabaseOpening } from '../lib/databaseOpening';
import { ViewNotice } from './widgets/ViewNotice';

/**
 * A view whose load takes long: while the library database is still opening, it says the library is
 * loading (its calls wait for the database, lib/databaseOpening.ts); otherwise nothing.
 */
export default function RoutePending() {
  const { i18n } = useLingui();
  const opening = useSyncExternalStore(watchDatabaseOpening, isDatabaseOpening);
  if (!opening) return null;
  return (
    <ViewNotice>
      <p>{i18n._({ id: '6pG7VP', message: 'Loading library...' })}</p>
    </ViewNotice>
  );
}
