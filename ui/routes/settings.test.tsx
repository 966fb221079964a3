import { act, cleanup, configure, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import player from '../lib/player';
import SettingsAPI, { resetInitialisedForTests } from '../lib/SettingsAPI';
import { toastManager } from '../lib/toast';
import { setChannel } from '../shell/core';
import { INITIAL_LIBRARY_UI_STATE, useLibraryUIStore } from '../stores/store';
import { configStore } from '../test/configStore';
import type { Config } from '../types/backend';
import { frameBackend, renderApp } from './renderApp.testutil';

// the first visit of a route fetches its module; under a loaded machine that can take a while
configure({ asyncUtilTimeout: 5000 });

/** The frame's back end with a settings record that keeps what is written. */
function settingsBackend(initial: Partial<Config> = {}, answers: Parameters<typeof frameBackend>[0] = {}) {
  const config = configStore(initial);
  const backend = frameBackend({
    ...config.answers,
    'plugin:window|set_theme': () => null,
    'plugin:default-view|set': (args) => {
      config.update({ default_view: args.defaultView as Config['default_view'] });
      return null;
    },
    'plugin:sleepblocker|enable': () => {
      config.update({ sleepblocker: true });
      return null;
    },
    'plugin:sleepblocker|disable': () => {
      config.update({ sleepblocker: false });
      return null;
    },
    'plugin:process|restart': () => null,
    'plugin:database|scan_library': () => ({ track_count: 0, track_failures: 0, playlist_count: 0, playlist_failures: 0 }),
    'plugin:database|reset': () => null,
    'plugin:opener|open_url': () => null,
    'plugin:opener|reveal_item_in_dir': () => null,
    ...answers,
  });
  return { backend, config: config.stored, writes: () => backend.callsOf('plugin:config|set_config').length };
}

beforeEach(() => {
  resetInitialisedForTests();
  useLibraryUIStore.setState({ ...INITIAL_LIBRARY_UI_STATE });
});

afterEach(() => {
  cleanup();
  setChannel(null);
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const button = (name: string) => screen.getByRole<HTMLButtonElement>('button', { name });
const control = (label: string) => screen.getByLabelText<HTMLInputElement & HTMLSelectElement>(label);

describe('settings frame', () => {
  it('opens the Library tab, marked as the current one', async () => {
    settingsBackend();
    const router = await renderApp('/settings');
    await waitFor(() => expect(router.state.location.pathname).toBe('/settings/library'));
    const tab = (href: string) => document.querySelector(`nav a[href="${href}"]`)!;
    await waitFor(() => expect(tab('/settings/library').hasAttribute('data-active')).toBe(true));
    expect(tab('/settings/library').textContent).toBe('Library');
    expect(['/settings/audio', '/settings/ui', '/settings/about'].map((h) => tab(h).hasAttribute('data-active'))).toEqual([
      false,
      false,
      false,
    ]);
  });
});

describe('library settings', () => {
  it('without folders: the notice, Scan and Refresh disabled, Add folder enabled', async () => {
    settingsBackend();
    await renderApp('/settings/library');
    expect(await screen.findByText('There are no folders in your library.')).toBeTruthy();
    expect([button('Add folder').disabled, button('Scan').disabled, button('Refresh').disabled]).toEqual([false, true, true]);
  });

  it('adds the chosen folders, merged and de-nested, without scanning; a cancel writes nothing', async () => {
    let chosen: string[] | null = null;
    const { backend, config, writes } = settingsBackend(
      { library_folders: ['/music'] },
      { 'plugin:dialog|open': () => chosen },
    );
    await renderApp('/settings/library');
    fireEvent.click(await screen.findByRole('button', { name: 'Add folder' }));
    await waitFor(() => expect(backend.callsOf('plugin:dialog|open')).toHaveLength(1));
    expect(backend.callsOf('plugin:dialog|open')[0]!.args).toEqual({ options: { directory: true, multiple: true } });
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(writes()).toBe(0);

    chosen = ['/music/rock', '/Audio', '/music'];
    fireEvent.click(button('Add folder'));
    await screen.findByText('/Audio');
    expect(config().library_folders).toEqual(['/Audio', '/music']);
    expect(backend.callsOf('plugin:database|scan_library')).toEqual([]);
  });

  it('× removes that folder only', async () => {
    const { config } = settingsBackend({ library_folders: ['/a', '/b'] });
    await renderApp('/settings/library');
    await screen.findByText('/a');
    fireEvent.click(screen.getAllByTitle('Remove')[0]!);
    await waitFor(() => expect(screen.queryByText('/a')).toBeNull());
    expect(config().library_folders).toEqual(['/b']);
  });

  it('Scan scans the stored folders; Refresh and Reset run only when confirmed', async () => {
    let confirmed = false;
    const stop = vi.spyOn(player, 'stop').mockImplementation(() => undefined);
    const { backend, config } = settingsBackend({ library_folders: ['/m'] }, { 'plugin:dialog|message': () => confirmed });
    await renderApp('/settings/library');
    fireEvent.click(await screen.findByRole('button', { name: 'Scan' }));
    await waitFor(() => expect(backend.callsOf('plugin:database|scan_library')).toHaveLength(1));
    expect(backend.callsOf('plugin:database|scan_library')[0]!.args).toEqual({ importPaths: ['/m'], refresh: false });
    await waitFor(() => expect(button('Refresh').disabled).toBe(false));

    fireEvent.click(button('Refresh'));
    fireEvent.click(button('Reset library'));
    await waitFor(() => expect(backend.callsOf('plugin:dialog|message')).toHaveLength(2));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(backend.callsOf('plugin:database|scan_library')).toHaveLength(1);
    expect(backend.callsOf('plugin:database|reset')).toEqual([]);
    expect(backend.callsOf('plugin:dialog|message').map((c) => c.args)).toEqual([
      {
        // eslint-disable-next-line @typescript-eslint/no-unsafe-assignment -- vitest types its matchers as any
        message: expect.stringContaining('All track data will be updated'),
        title: 'Refresh all tracks?',
        kind: 'warning',
        okButtonLabel: 'Refresh',
        cancelButtonLabel: 'Cancel',
      },
      {
        message: 'All your tracks and playlists will be deleted from Orvale.',
        title: 'Reset library?',
        kind: 'warning',
        okButtonLabel: 'Reset',
        cancelButtonLabel: 'Cancel',
      },
    ]);

    confirmed = true;
    fireEvent.click(button('Refresh'));
    await waitFor(() => expect(backend.callsOf('plugin:database|scan_library')).toHaveLength(2));
    expect(backend.callsOf('plugin:database|scan_library')[1]!.args).toEqual({ importPaths: ['/m'], refresh: true });
    await waitFor(() => expect(button('Reset library').disabled).toBe(false));
    fireEvent.click(button('Reset library'));
    await screen.findByText('There are no folders in your library.');
    expect(stop).toHaveBeenCalled();
    expect(config().library_folders).toEqual([]);
  });

  it('while a scan runs, every button but × is disabled', async () => {
    settingsBackend({ library_folders: ['/m'] });
    await renderApp('/settings/library');
    await screen.findByText('/m');
    act(() => useLibraryUIStore.setState({ refreshing: true }));
    expect(['Add folder', 'Scan', 'Refresh', 'Reset library'].map((name) => button(name).disabled)).toEqual([
      true,
      true,
      true,
      true,
    ]);
    expect(screen.getByTitle<HTMLButtonElement>('Remove').disabled).toBe(false);
  });

  it('the start-up refresh box writes its setting', async () => {
    const { config } = settingsBackend();
    await renderApp('/settings/library');
    fireEvent.click(await screen.findByLabelText('Automatically refresh library on startup'));
    await waitFor(() => expect(control('Automatically refresh library on startup').checked).toBe(true));
    expect(config().library_autorefresh).toBe(true);
  });
});

describe('audio settings', () => {
  it.each([
    ['7', null, ''],
    ['0.2', null, ''],
    ['', null, ''],
    ['1.5', 1.5, '1.5'],
  ])('a rate typed as %j stores %j and then shows %j', async (text, storedRate, shown) => {
    const { config } = settingsBackend({ audio_playback_rate: 2 });
    const rate = vi.spyOn(player, 'setPlaybackRate');
    await renderApp('/settings/audio');
    const field = await screen.findByLabelText('Playback rate');
    expect((field as HTMLInputElement).value).toBe('2');
    fireEvent.change(field, { target: { value: text } });
    // the typed text stays while the field is edited
    expect((field as HTMLInputElement).value).toBe(text);
    await waitFor(() => expect(config().audio_playback_rate).toBe(storedRate));
    fireEvent.blur(field);
    await waitFor(() => expect((field as HTMLInputElement).value).toBe(shown));
    expect(rate).toHaveBeenCalledWith(text === '' ? Number.NaN : Number(text));
  });

  it('follow playing track writes its setting', async () => {
    const { config } = settingsBackend();
    await renderApp('/settings/audio');
    fireEvent.click(await screen.findByLabelText('Follow playing track'));
    await waitFor(() => expect(config().audio_follow_playing_track).toBe(true));
  });
});

describe('interface settings', () => {
  it('every select writes its setting and shows it', async () => {
    const { backend, config } = settingsBackend();
    await renderApp('/settings/ui');
    const cases: [string, string, () => unknown][] = [
      ['Theme', 'dark', () => config().theme],
      ['Tracks density', 'compact', () => config().track_view_density],
      ['Default view', 'Playlists', () => config().default_view],
      ['Language', 'fr', () => config().language],
    ];
    for (const [label, value, read] of cases) {
      fireEvent.change(await screen.findByLabelText(label), { target: { value } });
      await waitFor(() => expect(read()).toBe(value));
    }
    expect(backend.callsOf('plugin:window|set_theme')[0]!.args).toEqual({ label: 'main', value: 'dark' });
    expect(backend.callsOf('plugin:default-view|set')[0]!.args).toEqual({ defaultView: 'Playlists' });
    // the page now speaks French
    await screen.findByLabelText('Langue');
  });

  it('offers the languages with the separator disabled', async () => {
    settingsBackend();
    await renderApp('/settings/ui');
    const options = [...(await screen.findByLabelText('Language')).querySelectorAll('option')];
    expect(options.map((o) => o.textContent)).toEqual([
      'English',
      '──────────',
      'Español (Spanish)',
      'Français (French)',
      '日本語 (Japanese)',
      'Русский (Russian)',
      '简体中文 (Simplified Chinese)',
      '繁體中文 (Traditional Chinese)',
    ]);
    expect(options.filter((o) => o.disabled).map((o) => o.textContent)).toEqual(['──────────']);
  });

  it('notifications, sleep blocker and Wayland (with a restart) change their settings', async () => {
    const { backend, config } = settingsBackend();
    await renderApp('/settings/ui');
    fireEvent.click(await screen.findByLabelText('Display Notifications'));
    await waitFor(() => expect(config().notifications).toBe(true));
    fireEvent.click(control('Sleep mode blocker'));
    await waitFor(() => expect(config().sleepblocker).toBe(true));
    await waitFor(() => expect(control('Sleep mode blocker').checked).toBe(true));
    fireEvent.click(control('Sleep mode blocker'));
    await waitFor(() => expect(config().sleepblocker).toBe(false));
    fireEvent.click(control('[Beta] Wayland compatibility enhancements'));
    await waitFor(() => expect(backend.callsOf('plugin:process|restart')).toHaveLength(1));
    expect(config().wayland_compat).toBe(true);
  });

  it('recolours on every change and saves the colour once after the pause; Reset writes the default', async () => {
    const { config, writes } = settingsBackend({ ui_accent_color: '#000000' });
    await renderApp('/settings/ui');
    const input = await screen.findByLabelText('Accent color');
    const before = writes();
    for (const color of ['#111111', '#222222', '#333333']) {
      fireEvent.input(input, { target: { value: color } });
      expect(document.documentElement.style.getPropertyValue('--main-color')).toBe(color);
      expect((input as HTMLInputElement).value).toBe(color);
    }
    expect(writes()).toBe(before);
    await waitFor(() => expect(config().ui_accent_color).toBe('#333333'));
    await new Promise((resolve) => setTimeout(resolve, 300));
    expect(writes()).toBe(before + 1);

    fireEvent.click(button('Reset'));
    await waitFor(() => expect(config().ui_accent_color).toBe('#459ce7'));
    expect(document.documentElement.style.getPropertyValue('--main-color')).toBe('#459ce7');
  });

  it('has no Wayland row on other systems', async () => {
    settingsBackend();
    window.__PELLORY_PLATFORM = 'windows';
    try {
      await renderApp('/settings/ui');
      await screen.findByLabelText('Sleep mode blocker');
      expect(screen.queryByLabelText('[Beta] Wayland compatibility enhancements')).toBeNull();
    } finally {
      window.__PELLORY_PLATFORM = 'linux';
    }
  });
});

describe('about page', () => {
  it('shows the versions and the translators of every language but English', async () => {
    settingsBackend();
    await renderApp('/settings/about');
    expect(await screen.findByText(/Orvale 1\.0\.0 -/)).toBeTruthy();
    expect(screen.getByText('WebKitGTK 2.50.0')).toBeTruthy();
    const terms = [...document.querySelectorAll('dt')].map((dt) => dt.textContent);
    expect(terms).toEqual(['Español:', 'Français:', '日本語:', 'Русский:', '简体中文:', '繁體中文:']);
  });

  it('the automatic-check box stays unchecked and turns the setting off', async () => {
    const { config } = settingsBackend({ auto_update_checker: true });
    await renderApp('/settings/about');
    const box = await screen.findByLabelText<HTMLInputElement>('自动检查更新（已禁用）');
    fireEvent.click(box);
    await waitFor(() => expect(config().auto_update_checker).toBe(false));
    expect(box.checked).toBe(false);
  });

  it('checks for updates on request and opens the storage folder', async () => {
    const { backend } = settingsBackend();
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => new Response('{"version":"1.2.0"}')),
    );
    const add = vi.spyOn(toastManager, 'add');
    await renderApp('/settings/about');
    fireEvent.click(await screen.findByRole('button', { name: '检查更新' }));
    await waitFor(() =>
      expect(add).toHaveBeenCalledWith({ title: '发现 Orvale 新版本 1.2.0，请前往 Orvale 官方网站下载。', type: 'success' }),
    );
    fireEvent.click(button('Open storage directory'));
    await waitFor(() =>
      expect(backend.callsOf('plugin:opener|reveal_item_in_dir')[0]!.args).toEqual({ paths: ['/home/u/.config/orvale'] }),
    );
    fireEvent.click(screen.getAllByRole('button', { name: 'orvale.app' })[0]!);
    await waitFor(() => expect(backend.callsOf('plugin:opener|open_url')[0]!.args).toEqual({ url: 'https://orvale.app' }));
  });

  it('checks through SettingsAPI and refreshes after it; a failed version read is shown and nothing refreshes', async () => {
    const { backend } = settingsBackend();
    const check = vi.spyOn(SettingsAPI, 'checkForUpdate').mockResolvedValueOnce(undefined);
    const add = vi.spyOn(toastManager, 'add');
    await renderApp('/settings/about');
    // the refresh runs the settings loader again, which reads the version
    const reads = () => backend.callsOf('plugin:app|version').length;
    let before = reads();
    fireEvent.click(await screen.findByRole('button', { name: '检查更新' }));
    await waitFor(() => expect(reads()).toBeGreaterThan(before));
    expect(check).toHaveBeenCalledExactlyOnceWith();

    check.mockRejectedValueOnce('The version could not be read');
    before = reads();
    fireEvent.click(button('检查更新'));
    await waitFor(() =>
      expect(add).toHaveBeenCalledWith(expect.objectContaining({ title: 'The version could not be read', type: 'danger' })),
    );
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(reads()).toBe(before);
  });
});
