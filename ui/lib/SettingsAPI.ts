// The operations that change the interface's settings, and the page's start-up sequence.
import { applyTheme, applyMainColor } from '../styles/apply';
import { DEFAULT_ACCENT_COLOR } from '../styles/themes';
import * as windowShell from '../shell/window';
import type { TrackViewDensity } from '../types/backend';
import AppAPI from './AppAPI';
import ConfigBridge from './ConfigBridge';
import { loadLanguage, loadStartupLanguage } from './i18n';
// The start-up sequence runs the start-up scan, which only LibraryAPI starts (it alone changes the library).
// eslint-disable-next-line no-restricted-imports -- the one call of lib/ into a layer above it
import LibraryAPI from '../stores/LibraryAPI';
import * as logger from './logger';
import player from './player';
import { logAndNotify } from './toast';
import { checkForUpdate, type CheckForUpdateOptions } from './updateCheck';

// Set on the first `init`, before anything is awaited: the start-up sequence runs once per page load.
let initialised = false;

/**
 * The window's effective theme; no answer counts as light. A failed request is reported and counts as
 * no answer: the window must still be shown, whatever its theme.
 */
async function windowTheme(): Promise<string> {
  try {
    return (await windowShell.theme()) ?? 'light';
  } catch (err) {
    logAndNotify(err);
    return 'light';
  }
}

/** Scans at start-up when the program was started with `library_autorefresh` on, then refreshes. */
async function runStartupScan(refresh: () => Promise<void>): Promise<void> {
  if (!ConfigBridge.getInitial('library_autorefresh')) return;
  await LibraryAPI.scan(false);
  await refresh();
}

/**
 * The boot took the language the program was started with (the injected record stays as it was then); a
 * page loaded again since (after its web process ended) must speak the language chosen meanwhile, as a
 * new start would. Falls back as the boot does; a failure is logged and keeps the page going.
 */
async function followStoredLanguage(stored: string): Promise<void> {
  if (stored === ConfigBridge.getInitial('language')) return;
  try {
    await loadStartupLanguage(stored);
  } catch (err) {
    logger.warn(String(err));
  }
}

const SettingsAPI = {
  async init(refresh: () => Promise<void>): Promise<void> {
    if (initialised) return;
    initialised = true;

    const [theme, stored] = await Promise.all([windowTheme(), ConfigBridge.getAll()]);
    await followStoredLanguage(stored.language);
    SettingsAPI.applyThemeToUI(theme);
    SettingsAPI.applyUIMainColorToUI(stored.ui_accent_color ?? DEFAULT_ACCENT_COLOR);

    // the window was created hidden: it appears only now, already in its theme and accent
    await AppAPI.showWindow();
    logger.info('UI is ready!');

    // not awaited: a slow start of the opened files must not hold the scan back, nor the scan them
    runStartupScan(refresh).catch((err) => logAndNotify(err));

    const queue = window.__PELLORY_INITIAL_QUEUE;
    if (queue != null && queue.length > 0) {
      logger.info(`Starting queue from file associations (${queue.length} tracks)`);
      try {
        await player.start(queue, queue[0]!.id, { type: 'file_associations' });
      } catch {
        // the player reports its own playback failures
      }
    }

    await refresh();
  },

  /** Activates the language first, so the texts switch at once; saves it only when that worked. */
  async setLanguage(code: string): Promise<void> {
    await loadLanguage(code);
    await ConfigBridge.set('language', code);
  },

  async setTheme(id: string): Promise<void> {
    await ConfigBridge.set('theme', id);
    if (id === '__system') await windowShell.setTheme(null);
    else if (id === 'light' || id === 'dark') await windowShell.setTheme(id);
    SettingsAPI.applyThemeToUI(await windowTheme());
  },

  applyThemeToUI(id: string): void {
    applyTheme(id);
  },

  async setUIMainColor(color: string): Promise<void> {
    await ConfigBridge.set('ui_accent_color', color);
  },

  applyUIMainColorToUI(color: string): void {
    applyMainColor(color);
  },

  async setTracksDensity(value: TrackViewDensity): Promise<void> {
    await ConfigBridge.set('track_view_density', value);
  },

  /** The manual update check of the about page; shows its outcome as a toast. */
  checkForUpdate(options: CheckForUpdateOptions = {}): Promise<void> {
    return checkForUpdate(options);
  },

  async toggleLibraryAutorefresh(value: boolean): Promise<void> {
    await ConfigBridge.set('library_autorefresh', value);
  },

  /** Only ever turns the automatic check off. */
  async toggleAutoUpdateChecker(_value: boolean): Promise<void> {
    await ConfigBridge.set('auto_update_checker', false);
  },

  async toggleDisplayNotifications(value: boolean): Promise<void> {
    await ConfigBridge.set('notifications', value);
  },

  async toggleFollowPlayingTrack(value: boolean): Promise<void> {
    await ConfigBridge.set('audio_follow_playing_track', value);
  },
};

/** Tests only: a fresh page load. */
export function resetInitialisedForTests(): void {
  initialised = false;
}

export default SettingsAPI;
