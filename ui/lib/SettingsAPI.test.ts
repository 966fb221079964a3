import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setChannel } from '../shell/core';
import { CommandError, fakeBackend } from '../test/fakeChannel';
import { makeConfig, makeTrack } from '../test/fixtures';
import { configStore } from '../test/configStore';
import { THEMES } from '../styles/themes';
import type { Config } from '../types/backend';
import AppAPI from './AppAPI';
import { i18n, loadLanguage } from './i18n';
import player from './player';
import SettingsAPI, { resetInitialisedForTests } from './SettingsAPI';
import { toastManager } from './toast';
import LibraryAPI from '../stores/LibraryAPI';
import { useLibraryUIStore } from '../stores/store';

const root = () => document.documentElement.style;

function settingsBackend(extra: Parameters<typeof fakeBackend>[0] = {}, initial: Partial<Config> = {}) {
  const config = configStore(initial);
  const backend = fakeBackend({
    ...config.answers,
    'plugin:window|theme': () => 'dark',
    'plugin:window|set_theme': () => null,
    'plugin:app-menu|show_window': () => null,
    ...extra,
  });
  return { ...backend, stored: config.stored };
}

beforeEach(() => {
  resetInitialisedForTests();
  document.documentElement.removeAttribute('style');
});
afterEach(() => {
  setChannel(null);
  vi.restoreAllMocks();
  window.__PELLORY_INITIAL_CONFIG = makeConfig();
  window.__PELLORY_INITIAL_QUEUE = null;
});

describe('SettingsAPI.init', () => {
  it('applies the window theme and the default accent, then shows the window, logs and refreshes once', async () => {
    let styleWhenShown = { text: '', accent: '' };
    const backend = settingsBackend({
      'plugin:app-menu|show_window': () => {
        styleWhenShown = { text: root().getPropertyValue('--text'), accent: root().getPropertyValue('--main-color') };
        return null;
      },
    });
    const refresh = vi.fn(async () => undefined);

    await SettingsAPI.init(refresh);

    expect(styleWhenShown).toEqual({ text: THEMES.dark.variables['--text'], accent: '#459ce7' });
    expect(backend.logLines().map((l) => l.message)).toContain('UI is ready!');
    expect(refresh).toHaveBeenCalledTimes(1);
    expect(backend.callsOf('plugin:database|scan_library')).toHaveLength(0);
  });

  it('applies a stored accent colour', async () => {
    settingsBackend({}, { ui_accent_color: '#ff0000' });
    await SettingsAPI.init(async () => undefined);
    expect(root().getPropertyValue('--main-color')).toBe('#ff0000');
  });

  // A page loaded again in a running program gets the record injected at the program's start.
  it.each([
    { name: 'changed since the start', initial: 'zh-CN', stored: 'en', active: 'zh-CN', shown: 'en', warned: false },
    { name: 'as at the start', initial: 'en', stored: 'en', active: 'fr', shown: 'fr', warned: false },
    { name: 'without a catalog', initial: 'fr', stored: 'xx', active: 'fr', shown: 'en', warned: true },
  ])('shows the window in the stored language when it is $name', async ({ initial, stored, active, shown, warned }) => {
    window.__PELLORY_INITIAL_CONFIG = makeConfig({ language: initial });
    await loadLanguage(active);
    let languageWhenShown = '';
    const backend = settingsBackend(
      {
        'plugin:app-menu|show_window': () => {
          languageWhenShown = i18n.locale;
          return null;
        },
      },
      { language: stored },
    );

    await SettingsAPI.init(async () => undefined);

    expect(languageWhenShown).toBe(shown);
    expect(backend.callsOf('plugin:config|set_config')).toHaveLength(0);
    const warning = backend.logLines().find((l) => l.message.includes('"xx"'));
    expect(warning !== undefined).toBe(warned);
    expect(window.__PELLORY_INITIAL_CONFIG.language).toBe(initial);
  });

  it('runs once per page load, also when called again during the first run', async () => {
    const backend = settingsBackend();
    const refresh = vi.fn(async () => undefined);
    await Promise.all([SettingsAPI.init(refresh), SettingsAPI.init(refresh)]);
    await SettingsAPI.init(refresh);
    expect(backend.callsOf('plugin:app-menu|show_window')).toHaveLength(1);
    expect(refresh).toHaveBeenCalledTimes(1);
  });

  it('stops before "UI is ready!" when the window cannot be shown', async () => {
    const backend = settingsBackend({
      'plugin:app-menu|show_window': () => {
        throw new CommandError('no display');
      },
    });
    const refresh = vi.fn(async () => undefined);
    await expect(SettingsAPI.init(refresh)).rejects.toBe('no display');
    expect(backend.logLines().map((l) => l.message)).not.toContain('UI is ready!');
    expect(refresh).not.toHaveBeenCalled();
  });

  it('reports a window theme that cannot be read, and still shows the window in the light theme', async () => {
    const add = vi.spyOn(toastManager, 'add');
    const backend = settingsBackend({
      'plugin:window|theme': () => {
        throw new CommandError('no portal');
      },
    });
    await SettingsAPI.init(async () => undefined);
    expect(root().getPropertyValue('--text')).toBe(THEMES.light.variables['--text']);
    expect(backend.callsOf('plugin:app-menu|show_window')).toHaveLength(1);
    expect(add).toHaveBeenCalledWith({ title: 'no portal', type: 'danger' });
  });

  it('setTheme reports a window theme that cannot be read after saving, and applies the light theme', async () => {
    const add = vi.spyOn(toastManager, 'add');
    const backend = settingsBackend({
      'plugin:window|theme': () => {
        throw new CommandError('no portal');
      },
    });
    await SettingsAPI.setTheme('dark');
    expect(backend.stored().theme).toBe('dark');
    expect(add).toHaveBeenCalledWith({ title: 'no portal', type: 'danger' });
    expect(root().getPropertyValue('--color-scheme')).toBe('light');
  });

  it('scans at start-up when the program started with autorefresh on, then refreshes again', async () => {
    window.__PELLORY_INITIAL_CONFIG = makeConfig({ library_autorefresh: true });
    let progressWhileScanning = false;
    const backend = settingsBackend(
      {
        'plugin:database|scan_library': () => {
          progressWhileScanning = useLibraryUIStore.getState().refreshing;
          return { track_count: 0, track_failures: 0, playlist_count: 0, playlist_failures: 0 };
        },
      },
      { library_folders: ['/music'] },
    );
    const refresh = vi.fn(async () => undefined);
    await SettingsAPI.init(refresh);
    await vi.waitFor(() => expect(refresh).toHaveBeenCalledTimes(2));
    expect(backend.callsOf('plugin:database|scan_library')[0]!.args).toEqual({ importPaths: ['/music'], refresh: false });
    expect(progressWhileScanning).toBe(true);
    expect(useLibraryUIStore.getState().refreshing).toBe(false);
  });

  it('starts the start-up scan before the initial queue, and a slow queue start does not hold it back', async () => {
    window.__PELLORY_INITIAL_CONFIG = makeConfig({ library_autorefresh: true });
    window.__PELLORY_INITIAL_QUEUE = [makeTrack({ id: 'a' })];
    const scan = vi.spyOn(LibraryAPI, 'scan');
    let queueStarted!: () => void;
    const start = vi.spyOn(player, 'start').mockReturnValue(new Promise<void>((resolve) => (queueStarted = resolve)));
    const backend = settingsBackend(
      {
        'plugin:database|scan_library': () => ({ track_count: 0, track_failures: 0, playlist_count: 0, playlist_failures: 0 }),
      },
      { library_folders: ['/music'] },
    );
    const refresh = vi.fn(async () => undefined);

    const init = SettingsAPI.init(refresh);
    // the queue has not started yet: the scan has run all the same, and the refresh after it
    await vi.waitFor(() => expect(refresh).toHaveBeenCalledTimes(1));
    expect(backend.callsOf('plugin:database|scan_library')).toHaveLength(1);
    expect(scan.mock.invocationCallOrder[0]).toBeLessThan(start.mock.invocationCallOrder[0]!);

    queueStarted();
    await init;
    expect(refresh).toHaveBeenCalledTimes(2);
  });

  it('does not scan when autorefresh was turned on only after the program started', async () => {
    window.__PELLORY_INITIAL_CONFIG = makeConfig({ library_autorefresh: false });
    const backend = settingsBackend({}, { library_autorefresh: true });
    await SettingsAPI.init(async () => undefined);
    expect(backend.callsOf('plugin:database|scan_library')).toHaveLength(0);
  });

  it.each([
    { name: 'two opened files', queue: [makeTrack({ id: 'a' }), makeTrack({ id: 'b' })], starts: true },
    { name: 'an empty list', queue: [], starts: false },
    { name: 'null', queue: null, starts: false },
  ])('starts the initial queue from $name only when it has tracks', async ({ queue, starts }) => {
    window.__PELLORY_INITIAL_QUEUE = queue;
    const start = vi.spyOn(player, 'start').mockResolvedValue(undefined);
    const backend = settingsBackend();
    await SettingsAPI.init(async () => undefined);
    const line = backend.logLines().find((l) => l.message.startsWith('Starting queue from file associations'));
    if (starts) {
      expect(line?.message).toBe('Starting queue from file associations (2 tracks)');
      expect(start).toHaveBeenCalledWith(queue, 'a', { type: 'file_associations' });
    } else {
      expect(line).toBeUndefined();
      expect(start).not.toHaveBeenCalled();
    }
  });
});

describe('themes and accent', () => {
  it.each([
    { id: '__system', windowValue: null },
    { id: 'dark', windowValue: 'dark' },
    { id: 'light', windowValue: 'light' },
  ])(
    'setTheme($id) saves it, sets the window theme to $windowValue and applies what the window reports',
    async ({ id, windowValue }) => {
      const backend = settingsBackend({ 'plugin:window|theme': () => 'light' });
      await SettingsAPI.setTheme(id);
      expect(backend.stored().theme).toBe(id);
      expect(backend.callsOf('plugin:window|set_theme').map((c) => c.args.value)).toEqual([windowValue]);
      expect(root().getPropertyValue('--background')).toBe(THEMES.light.variables['--background']);
    },
  );

  it('setTheme with an unknown id leaves the window theme alone', async () => {
    const backend = settingsBackend();
    await SettingsAPI.setTheme('sepia');
    expect(backend.callsOf('plugin:window|set_theme')).toHaveLength(0);
    expect(root().getPropertyValue('--background')).toBe(THEMES.dark.variables['--background']);
  });

  it('applyThemeToUI writes all 39 variables in order, and saves nothing', () => {
    const backend = settingsBackend();
    SettingsAPI.applyThemeToUI('dark');
    const names = Array.from({ length: root().length }, (_, i) => root().item(i));
    expect(names).toEqual(Object.keys(THEMES.dark.variables));
    expect(names).toHaveLength(39);
    expect(backend.calls.filter((c) => c.cmd !== 'plugin:log|log')).toHaveLength(0);
  });

  it('an unknown theme id reports the failure and applies the light theme', () => {
    settingsBackend();
    const add = vi.spyOn(toastManager, 'add');
    SettingsAPI.applyThemeToUI('sepia');
    expect(add).toHaveBeenCalledWith({ title: 'Unknown theme "sepia", defaulting to "light"', type: 'danger' });
    expect(root().getPropertyValue('--color-scheme')).toBe('light');
  });

  it('setUIMainColor saves without applying; applyUIMainColorToUI applies without saving', async () => {
    const backend = settingsBackend();
    await SettingsAPI.setUIMainColor('#123456');
    expect(backend.stored().ui_accent_color).toBe('#123456');
    expect(root().getPropertyValue('--main-color')).toBe('');
    SettingsAPI.applyUIMainColorToUI('#abcdef');
    expect(root().getPropertyValue('--main-color')).toBe('#abcdef');
    expect(backend.stored().ui_accent_color).toBe('#123456');
  });
});

describe('setting toggles', () => {
  it.each([
    ['setTracksDensity', 'compact', 'track_view_density', 'compact'],
    ['toggleLibraryAutorefresh', true, 'library_autorefresh', true],
    ['toggleAutoUpdateChecker', true, 'auto_update_checker', false],
    ['toggleAutoUpdateChecker', false, 'auto_update_checker', false],
    ['toggleDisplayNotifications', true, 'notifications', true],
    ['toggleFollowPlayingTrack', true, 'audio_follow_playing_track', true],
  ] as const)('%s(%s) stores %s = %s and nothing else', async (operation, value, key, stored) => {
    const backend = settingsBackend({}, { auto_update_checker: true });
    const before = backend.stored();
    await (SettingsAPI[operation] as (v: unknown) => Promise<void>)(value);
    expect(backend.stored()).toEqual({ ...before, [key]: stored });
  });

  it('a toggle fails when the settings cannot be read', async () => {
    settingsBackend({
      'plugin:config|get_config': () => {
        throw new CommandError('An error occurred while manipulating the config: locked');
      },
    });
    await expect(SettingsAPI.toggleDisplayNotifications(true)).rejects.toBe(
      'An error occurred while manipulating the config: locked',
    );
  });

  it('setLanguage activates the catalog, then saves the code', async () => {
    const backend = settingsBackend();
    await SettingsAPI.setLanguage('fr');
    expect(i18n.locale).toBe('fr');
    expect(backend.stored().language).toBe('fr');
  });

  it('setLanguage saves nothing for a language without a catalog', async () => {
    const backend = settingsBackend();
    await expect(SettingsAPI.setLanguage('xx')).rejects.toThrow();
    expect(backend.callsOf('plugin:config|set_config')).toHaveLength(0);
  });
});

describe('AppAPI', () => {
  it.each([
    ['showMenu', undefined, 'plugin:app-menu|show', {}],
    ['hideMenu', undefined, 'plugin:app-menu|hide', {}],
    ['showWindow', undefined, 'plugin:app-menu|show_window', {}],
    ['setDefaultView', 'Artists', 'plugin:default-view|set', { defaultView: 'Artists' }],
    ['toggleSleepBlocker', true, 'plugin:sleepblocker|enable', {}],
    ['toggleSleepBlocker', false, 'plugin:sleepblocker|disable', {}],
    ['toggleSleepBlocker', 'true', 'plugin:sleepblocker|disable', {}],
    ['toggleSleepBlocker', 1, 'plugin:sleepblocker|disable', {}],
  ] as const)('%s(%s) sends %s', async (operation, value, cmd, args) => {
    const backend = fakeBackend({ [cmd]: () => null });
    await (AppAPI[operation] as (v: unknown) => Promise<void>)(value);
    expect(backend.calls.filter((c) => c.cmd !== 'plugin:log|log')).toEqual([{ cmd, args }]);
  });

  it('passes the back end failure text on', async () => {
    fakeBackend({
      'plugin:sleepblocker|enable': () => {
        throw new CommandError('Could not create a PowerRequest');
      },
    });
    await expect(AppAPI.toggleSleepBlocker(true)).rejects.toBe('Could not create a PowerRequest');
  });

  it('toggleWaylandCompat saves the setting', async () => {
    const backend = settingsBackend();
    await AppAPI.toggleWaylandCompat(true);
    expect(backend.stored().wayland_compat).toBe(true);
  });
});
