import { useLingui } from '@lingui/react';
import { Outlet } from '@tanstack/react-router';
import { useEffect } from 'react';
import { invoke } from '../shell/core';
import { logAndNotify } from '../lib/toast';
import ToastHost from './ToastHost';

export default function AppFrame() {
  const { i18n } = useLingui();
  useEffect(() => {
    invoke('plugin:app-menu|show_window').catch((err) => logAndNotify(err));
  }, []);
  return (
    <div data-pellory-os={window.__PELLORY_PLATFORM}>
      <main aria-label={i18n._('t0L5uk')}>
        <Outlet />
      </main>
      <ToastHost />
    </div>
  );
}
