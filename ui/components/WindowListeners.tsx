import { useEffect } from 'react';
import { useShellSubscription } from '../hooks/useShellSubscription';
import SettingsAPI from '../lib/SettingsAPI';
import { watchMenuKeys } from '../shell/menu';
import { onThemeChanged } from '../shell/window';
import { isDevelopmentHost, preventDefaultHandler } from './widgets/events';

/** Window-wide listeners; renders nothing. */
export default function WindowListeners() {
  useEffect(() => {
    // a file dropped on the page must never be opened by the web view itself
    window.addEventListener('dragover', preventDefaultHandler);
    window.addEventListener('drop', preventDefaultHandler);
    // the views open their own menus; the web view's stays available while developing
    const blockContextMenu = !isDevelopmentHost();
    if (blockContextMenu) window.addEventListener('contextmenu', preventDefaultHandler);
    // which context-menu events the keyboard asked for: the views answer those keys themselves
    const stopWatchingMenuKeys = watchMenuKeys(window);

    return () => {
      stopWatchingMenuKeys();
      window.removeEventListener('dragover', preventDefaultHandler);
      window.removeEventListener('drop', preventDefaultHandler);
      if (blockContextMenu) window.removeEventListener('contextmenu', preventDefaultHandler);
    };
  }, []);

  useShellSubscription(() => onThemeChanged((theme) => SettingsAPI.applyThemeToUI(theme)), []);
  return null;
}
