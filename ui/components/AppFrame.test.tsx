import { I18nProvider } from '@lingui/react';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n, loadLanguage } from '../lib/i18n';
import { resetInitialisedForTests } from '../lib/SettingsAPI';
import { toastManager } from '../lib/toast';
import { emitEvent, frameBackend, renderApp } from '../routes/renderApp.testutil';
import { setChannel } from '../shell/core';
import { configStore } from '../test/configStore';
import { INITIAL_LIBRARY_UI_STATE, useLibraryUIStore, type LibraryUIState } from '../stores/store';
import { CommandError } from '../test/fakeChannel';
import { makeTrack } from '../test/fixtures';
import { THEMES } from '../styles/themes';
import { LibraryStatus } from './AppFooter';
import { addDroppedFolders } from './folderDrop';

beforeEach(async () => {
  resetInitialisedForTests();
  useLibraryUIStore.setState({ ...INITIAL_LIBRARY_UI_STATE });
  await loadLanguage('en');
});
afterEach(() => {
  cleanup();
  setChannel(null);
  vi.restoreAllMocks();
});

describe('LibraryStatus', () => {
  it.each<{ name: string; state: Partial<LibraryUIState>; text: string; progress?: string }>([
    {
      name: 'a scan before its first progress',
      state: { refreshing: true, refresh: { current: 0, total: 0 } },
      text: 'scanning tracks...',
    },
    { name: 'a scan under way', state: { refreshing: true, refresh: { current: 1, total: 3 } }, text: '1 / 3', progress: '33' },
    {
      name: 'a finished scan count',
      state: { refreshing: true, refresh: { current: 200, total: 200 } },
      text: '200 / 200',
      progress: '100',
    },
    { name: 'one track of 3:12', state: { tracksStatus: { count: 1, duration: 192 } }, text: '1 track, 03:12' },
    { name: 'two tracks over an hour', state: { tracksStatus: { count: 2, duration: 3725 } }, text: '2 tracks, 01:02:05' },
    { name: 'no list', state: {}, text: '' },
  ])('shows $name', ({ state, text, progress }) => {
    useLibraryUIStore.setState(state);
    const { container } = render(
      <I18nProvider i18n={i18n}>
        <LibraryStatus />
      </I18nProvider>,
    );
    if (progress) {
      expect(screen.getByRole('progressbar').getAttribute('aria-valuenow')).toBe(progress);
      expect(screen.getByText(text)).toBeTruthy();
    } else {
      expect(screen.queryByRole('progressbar')).toBeNull();
      expect(container.textContent).toBe(text);
    }
  });
});

describe('frame', () => {
  it('logs each navigation and moves between sections from the footer', async () => {
    const backend = frameBackend();
    const router = await renderApp('/library');
    expect(backend.logLines().map((l) => l.message)).toContain('Navigated to: /library');

    fireEvent.click(screen.getByRole('link', { name: 'Settings' }));
    await waitFor(() => expect(router.state.location.pathname).toBe('/settings/library'));
    await waitFor(() => expect(backend.logLines().map((l) => l.message)).toContain('Navigated to: /settings/library'));
  });

  it('reports the list on screen in the footer, and nothing once no list is shown', async () => {
    frameBackend({ 'plugin:database|get_all_tracks': () => [makeTrack({ id: 't', duration: 192 })] });
    const router = await renderApp('/library');
    const status = screen.getByRole('group', { name: 'Library status' });
    await waitFor(() => expect(status.textContent).toBe('1 track, 03:12'));

    fireEvent.click(screen.getByRole('link', { name: 'Settings' }));
    await waitFor(() => expect(router.state.location.pathname).toBe('/settings/library'));
    await waitFor(() => expect(status.textContent).toBe(''));
    expect(useLibraryUIStore.getState().tracksStatus).toBeNull();
  });

  it.each(['/artists/Someone', '/artists/presets/compilations'])('keeps the Artists entry marked on %s', async (path) => {
    frameBackend({ 'plugin:database|get_artists': () => ['Someone'] });
    await renderApp(path);
    const entry = (name: string) => screen.getByRole('link', { name }).getAttribute('data-status');
    expect(entry('Artists')).toBe('active');
    expect(entry('Library')).toBeNull();
    expect(entry('Playlists')).toBeNull();
  });

  it('carries the platform name for the global styles', async () => {
    frameBackend();
    await renderApp('/library');
    expect(document.body.querySelector('[data-pellory-os]')?.getAttribute('data-pellory-os')).toBe('linux');
  });

  it('keeps the web view from opening dropped files', async () => {
    frameBackend();
    await renderApp('/library');
    for (const type of ['dragover', 'drop']) {
      const event = new Event(type, { cancelable: true });
      window.dispatchEvent(event);
      expect(event.defaultPrevented).toBe(true);
    }
  });

  it('applies the theme the window reports, without saving anything', async () => {
    const backend = frameBackend();
    await renderApp('/library');
    await waitFor(() =>
      expect(backend.callsOf('plugin:event|listen').some((c) => c.args.event === 'window://theme-changed')).toBe(true),
    );
    act(() => emitEvent(backend, 'window://theme-changed', 'dark'));
    expect(document.documentElement.style.getPropertyValue('--background')).toBe(THEMES.dark.variables['--background']);
    expect(backend.callsOf('plugin:config|set_config')).toHaveLength(0);
  });

  it('shows the drop overlay while dragging over the window and hides it on leave', async () => {
    const backend = frameBackend();
    await renderApp('/library');
    await waitFor(() =>
      expect(backend.callsOf('plugin:event|listen').some((c) => c.args.event === 'window://drag-over')).toBe(true),
    );
    const overlay = () => screen.getByText('Add music to the library').parentElement!;
    expect(overlay().className).not.toContain('dragging');
    act(() => emitEvent(backend, 'window://drag-over', { position: { x: 1, y: 1 } }));
    expect(overlay().className).toContain('dragging');
    act(() => emitEvent(backend, 'window://drag-leave', null));
    expect(overlay().className).not.toContain('dragging');
  });

  it('a drop on the window adds its folders and scans', async () => {
    const config = configStore();
    const backend = frameBackend({
      ...config.answers,
      'plugin:fs|lstat': () => ({ isFile: false, isDirectory: true, isSymlink: false, size: 0 }),
      'plugin:database|scan_library': () => ({ track_count: 0, track_failures: 0, playlist_count: 0, playlist_failures: 0 }),
    });
    await renderApp('/library');
    await waitFor(() =>
      expect(backend.callsOf('plugin:event|listen').some((c) => c.args.event === 'window://drag-drop')).toBe(true),
    );
    act(() => emitEvent(backend, 'window://drag-drop', { paths: ['/m/b'], position: { x: 1, y: 1 } }));
    await waitFor(() => expect(backend.callsOf('plugin:database|scan_library')).toHaveLength(1));
    expect(config.stored().library_folders).toEqual(['/m/b']);
  });
});

describe('addDroppedFolders', () => {
  const dir = { isFile: false, isDirectory: true, isSymlink: false, size: 0 };
  const file = { isFile: true, isDirectory: false, isSymlink: false, size: 10 };
  const scanned = { track_count: 0, track_failures: 0, playlist_count: 0, playlist_failures: 0 };

  function dropBackend(entries: Record<string, typeof dir>, { saveFails = false, lstatFails = false } = {}) {
    const config = configStore({ library_folders: ['/z/old'] });
    const backend = frameBackend({
      ...config.answers,
      'plugin:config|set_config': (args) => {
        if (saveFails) throw new CommandError('Permission denied (os error 13)');
        return config.setConfig(args);
      },
      'plugin:fs|lstat': (args) => {
        if (lstatFails && args.path === '/gone') throw new CommandError('No such file or directory (os error 2)');
        return entries[args.path as string];
      },
      'plugin:database|scan_library': () => scanned,
    });
    return { ...backend, stored: config.stored };
  }

  const toastsOf = (add: { mock: { calls: unknown[][] } }) =>
    add.mock.calls.map(([t]) => `${(t as { type: string }).type}: ${(t as { title: string }).title}`);

  it('adds the folders among the dropped items, warns about the rest, scans and refreshes', async () => {
    const backend = dropBackend({ '/m/b': dir, '/m/song.mp3': file, '/A': dir });
    const add = vi.spyOn(toastManager, 'add');
    const refresh = vi.fn(async () => undefined);

    await addDroppedFolders(['/m/b', '/m/song.mp3', '/A'], refresh);

    expect(toastsOf(add)).toEqual(['warning: 1 invalid item ignored', 'success: 2 folders added to the library']);
    // sorted by plain text order: upper case first
    expect(backend.stored().library_folders).toEqual(['/A', '/m/b', '/z/old']);
    expect(backend.callsOf('plugin:database|scan_library')[0]!.args).toEqual({
      importPaths: ['/A', '/m/b', '/z/old'],
      refresh: false,
    });
    expect(refresh).toHaveBeenCalledTimes(1);
  });

  it('adds nothing when only files were dropped', async () => {
    const backend = dropBackend({ '/a.mp3': file, '/b.flac': file });
    const add = vi.spyOn(toastManager, 'add');
    const refresh = vi.fn(async () => undefined);
    await addDroppedFolders(['/a.mp3', '/b.flac'], refresh);
    expect(toastsOf(add)).toEqual(['warning: 2 invalid items ignored']);
    expect(backend.callsOf('plugin:config|set_config')).toHaveLength(0);
    expect(backend.callsOf('plugin:database|scan_library')).toHaveLength(0);
    expect(refresh).not.toHaveBeenCalled();
  });

  it('abandons the whole drop when an item cannot be examined', async () => {
    const backend = dropBackend({ '/m': dir }, { lstatFails: true });
    const add = vi.spyOn(toastManager, 'add');
    await addDroppedFolders(['/m', '/gone'], async () => undefined);
    expect(add).not.toHaveBeenCalled();
    expect(backend.callsOf('plugin:config|set_config')).toHaveLength(0);
  });

  it('reports a failed save and never shows it as success nor scans', async () => {
    const backend = dropBackend({ '/m': dir }, { saveFails: true });
    const add = vi.spyOn(toastManager, 'add');
    const refresh = vi.fn(async () => undefined);
    await addDroppedFolders(['/m'], refresh);
    expect(toastsOf(add)).toEqual(['danger: Permission denied (os error 13)']);
    expect(backend.callsOf('plugin:database|scan_library')).toHaveLength(0);
    expect(refresh).not.toHaveBeenCalled();
  });

  it('keeps the listed folders when a dropped one lies inside them', async () => {
    const backend = dropBackend({ '/z/old/inner': dir, '/z/older': dir });
    await addDroppedFolders(['/z/old/inner', '/z/older'], async () => undefined);
    expect(backend.stored().library_folders).toEqual(['/z/old', '/z/older']);
  });
});
