import { afterEach, describe, expect, it, vi } from 'vitest';
import AppAPI from './AppAPI';
import ConfigBridge from './ConfigBridge';
import { toastManager } from './toast';
import { setChannel } from '../shell/core';
import { CommandError, fakeBackend } from '../test/fakeChannel';
import { makeConfig } from '../test/fixtures';
import type { Config } from '../types/backend';
import { LogLevel } from '../shell/log';

afterEach(() => {
  setChannel(null);
  vi.restoreAllMocks();
});

/** A settings store that answers get_config and set_config like the back end, with optional delays. */
function settingsBackend(initial: Config, delays: { get?: number; set?: number } = {}) {
  let stored = { ...initial };
  const wait = (ms = 0) => new Promise((resolve) => setTimeout(resolve, ms));
  const backend = fakeBackend({
    'plugin:config|get_config': async () => {
      const snapshot = { ...stored };
      await wait(delays.get);
      return snapshot;
    },
    'plugin:config|set_config': async (args) => {
      await wait(delays.set);
      stored = args.config as Config;
      return null;
    },
  });
  return {
    ...backend,
    stored: () => stored,
    /** Changes keys the way the back end's own one-key writers do. */
    update: (change: Partial<Config>) => {
      stored = { ...stored, ...change };
    },
  };
}

describe('ConfigBridge reads', () => {
  it('getInitial reads the injected record, and a missing key yields undefined', () => {
    expect(ConfigBridge.getInitial('language')).toBe('en');
    expect(ConfigBridge.getInitial('nope' as keyof Config)).toBeUndefined();
  });

  it('getInitial fails when no record was injected', () => {
    const saved = window.__PELLORY_INITIAL_CONFIG;
    delete window.__PELLORY_INITIAL_CONFIG;
    try {
      expect(() => ConfigBridge.getInitial('language')).toThrow('Config has not been injected from the back-end');
    } finally {
      window.__PELLORY_INITIAL_CONFIG = saved;
    }
  });

  it('get reads the current value while getInitial keeps the start-up one', async () => {
    settingsBackend(makeConfig({ audio_volume: 0.3 }));
    await expect(ConfigBridge.get('audio_volume')).resolves.toBe(0.3);
    expect(ConfigBridge.getInitial('audio_volume')).toBe(1);
  });
});

describe('ConfigBridge writes', () => {
  it('set sends the whole record with the one key changed', async () => {
    const backend = settingsBackend(makeConfig({ language: 'fr', library_folders: ['/m'] }));
    await ConfigBridge.set('theme', 'dark');
    const sets = backend.callsOf('plugin:config|set_config');
    expect(sets).toHaveLength(1);
    expect(sets[0]!.args).toEqual({ config: makeConfig({ language: 'fr', library_folders: ['/m'], theme: 'dark' }) });
  });

  it('multiSet changes both keys in one set_config call', async () => {
    const backend = settingsBackend(makeConfig());
    await ConfigBridge.multiSet({ library_sort_by: 'Title', library_sort_order: 'Dsc' });
    const sets = backend.callsOf('plugin:config|set_config');
    expect(sets).toHaveLength(1);
    expect(sets[0]!.args.config).toEqual(makeConfig({ library_sort_by: 'Title', library_sort_order: 'Dsc' }));
  });

  it('reports a failed write as an error line and a danger toast, and completes', async () => {
    const add = vi.spyOn(toastManager, 'add');
    const backend = fakeBackend({
      'plugin:config|get_config': () => makeConfig(),
      'plugin:config|set_config': () =>
        Promise.reject(new CommandError('An error occurred while manipulating the config: disk full')),
    });
    await expect(ConfigBridge.set('theme', 'dark')).resolves.toBeUndefined();
    const text = 'An error occurred while manipulating the config: disk full';
    expect(backend.logLines()).toContainEqual({ level: LogLevel.Error, message: text });
    expect(add).toHaveBeenCalledWith({ title: text, type: 'danger' });
  });

  it('passes a failed read on and writes nothing', async () => {
    const backend = fakeBackend({ 'plugin:config|get_config': () => Promise.reject(new CommandError('cannot read')) });
    await expect(ConfigBridge.set('theme', 'dark')).rejects.toBe('cannot read');
    expect(backend.callsOf('plugin:config|set_config')).toHaveLength(0);
  });

  it('keeps every key of overlapping writes', async () => {
    // Each read would otherwise see the record from before the other write and send its old value back.
    const backend = settingsBackend(makeConfig(), { get: 5, set: 5 });
    await Promise.all([
      ConfigBridge.set('audio_volume', 0.5),
      ConfigBridge.set('audio_shuffle', true),
      ConfigBridge.multiSet({ library_sort_by: 'Album', library_sort_order: 'Dsc' }),
      ConfigBridge.set('audio_repeat', 'All'),
    ]);
    expect(backend.stored()).toEqual(
      makeConfig({
        audio_volume: 0.5,
        audio_shuffle: true,
        library_sort_by: 'Album',
        library_sort_order: 'Dsc',
        audio_repeat: 'All',
      }),
    );
    expect(backend.callsOf('plugin:config|set_config')).toHaveLength(4);
  });

  it('goes on writing after a write whose read failed', async () => {
    let failNext = true;
    let stored = makeConfig();
    fakeBackend({
      'plugin:config|get_config': () => {
        if (failNext) {
          failNext = false;
          throw new CommandError('busy');
        }
        return stored;
      },
      'plugin:config|set_config': (args) => {
        stored = args.config as Config;
        return null;
      },
    });
    const results = await Promise.allSettled([ConfigBridge.set('theme', 'light'), ConfigBridge.set('theme', 'dark')]);
    expect(results.map((r) => r.status)).toEqual(['rejected', 'fulfilled']);
    expect(stored.theme).toBe('dark');
  });

  // The back end's own writers change one key of the stored record; a page write that read the record
  // before one of them, and wrote after, would put the old value back.
  it.each([
    ['setDefaultView', () => AppAPI.setDefaultView('Artists'), { default_view: 'Artists' }],
    ['toggleSleepBlocker', () => AppAPI.toggleSleepBlocker(true), { sleepblocker: true }],
    ['showMenu', () => AppAPI.showMenu(), { menu_bar_visible: true }],
    ['hideMenu', () => AppAPI.hideMenu(), { menu_bar_visible: false }],
  ] as const)('a slow page write keeps the key that %s stores meanwhile', async (_, command, change) => {
    const backend = settingsBackend(makeConfig({ menu_bar_visible: true }), { get: 30 });
    const ownWriter = () => {
      backend.update(change);
      return null;
    };
    backend.answer('plugin:default-view|set', ownWriter);
    backend.answer('plugin:sleepblocker|enable', ownWriter);
    backend.answer('plugin:app-menu|show', ownWriter);
    backend.answer('plugin:app-menu|hide', ownWriter);
    const write = ConfigBridge.set('notifications', true);
    await new Promise((resolve) => setTimeout(resolve, 5)); // the page's read is under way
    await Promise.all([write, command()]);
    expect(backend.stored()).toEqual(makeConfig({ menu_bar_visible: true, notifications: true, ...change }));
  });

  it("a failing back-end writer rejects its caller and does not stop the page's writes", async () => {
    const backend = settingsBackend(makeConfig());
    backend.answer('plugin:default-view|set', () => {
      throw new CommandError('disk full');
    });
    await expect(AppAPI.setDefaultView('Artists')).rejects.toBe('disk full');
    await ConfigBridge.set('theme', 'dark');
    expect(backend.stored().theme).toBe('dark');
  });
});
