import { act } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { boot } from './boot';
import { i18n } from './lib/i18n';
import { setChannel } from './shell/core';
import { fakeBackend } from './test/fakeChannel';
import { makeConfig } from './test/fixtures';

afterEach(() => {
  setChannel(null);
  vi.restoreAllMocks();
  window.__PELLORY_INITIAL_CONFIG = makeConfig();
});

function backend() {
  return fakeBackend({
    'plugin:event|listen': () => 1,
    'plugin:app-menu|show_window': () => null,
    'plugin:config|get_config': () => makeConfig(),
    'plugin:database|get_all_tracks': () => [],
    'plugin:database|get_all_playlists': () => [],
  });
}

describe('boot', () => {
  // Runs first: a boot that fails marks the page as failed for good, as a real page would be.
  it('mounts the tree in #wrap, in English when the stored language has no catalog', async () => {
    const channel = backend();
    window.__PELLORY_INITIAL_CONFIG = makeConfig({ language: 'xx' });
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    window.location.hash = '#/library';
    document.body.innerHTML = '<div id="wrap"></div>';

    await act(async () => {
      await boot();
    });

    expect(i18n.locale).toBe('en');
    // the frame's main region carries its English label
    await vi.waitFor(() =>
      expect(document.querySelector('#wrap main')?.getAttribute('aria-label')).toBe('Application main content'),
    );
    expect(channel.callsOf('plugin:event|listen')[0]!.args.event).toBe('log://log');
    await vi.waitFor(() => expect(channel.callsOf('plugin:app-menu|show_window').length).toBeGreaterThan(0));
  });

  it('shows only the failure page and the window when #wrap is missing', async () => {
    const channel = backend();
    const doc = document.implementation.createHTMLDocument('Orvale');
    doc.body.innerHTML = '<p>old</p>';

    await boot(doc);

    expect(doc.body.children).toHaveLength(1);
    expect(doc.body.textContent).toBe('x_x + Error: Failed to find root element');
    expect(doc.body.firstElementChild!.className).toBe('boot-failure');
    await vi.waitFor(() => expect(channel.callsOf('plugin:app-menu|show_window')).toHaveLength(1));
  });
});
