// The application frame: around every view for the whole life of the page.
import { useLingui } from '@lingui/react';
import { Outlet, useLocation } from '@tanstack/react-router';
import { useEffect } from 'react';
import { useInvalidate } from '../hooks/useInvalidate';
import * as logger from '../lib/logger';
import SettingsAPI from '../lib/SettingsAPI';
import { logAndNotify } from '../lib/toast';
import AppFooter from './AppFooter';
import { PlaybackEventsListener, ScanProgressListener } from './BackendEventListeners';
import FolderDropZone from './FolderDropZone';
import GlobalShortcuts from './GlobalShortcuts';
import AppHeader from './Header';
import PlaybackKeys from './PlaybackKeys';
import PlayerFeedback from './PlayerFeedback';
import SearchField from './SearchField';
import ToastHost from './ToastHost';
import WindowListeners from './WindowListeners';
import styles from './AppFrame.module.css';

export default function AppFrame() {
  const { i18n } = useLingui();
  const refresh = useInvalidate();
  const pathname = useLocation({ select: (location) => location.pathname });

  useEffect(() => {
    SettingsAPI.init(refresh).catch((err) => logAndNotify(err));
  }, [refresh]);

  useEffect(() => {
    logger.info(`Navigated to: ${pathname}`);
  }, [pathname]);

  return (
    <div className={styles.frame} data-pellory-os={window.__PELLORY_PLATFORM}>
      <GlobalShortcuts />
      <PlaybackEventsListener />
      <WindowListeners />
      <ScanProgressListener />
      <PlayerFeedback />
      <PlaybackKeys />
      <AppHeader searchField={<SearchField />} />
      <AppFooter />
      <main className={styles.main} aria-label={i18n._({ id: 't0L5uk', message: 'Application main content' })}>
        <Outlet />
      </main>
      <ToastHost />
      <FolderDropZone />
    </div>
  );
}
