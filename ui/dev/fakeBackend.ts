// Development only (`npm run dev`): lets the page boot in a plain browser by answering the channel
// with canned data. Never part of the built page.
import { dispatch, setChannel } from '../shell/core';
import { makeConfig } from '../test/fixtures';
import { configStore } from '../test/configStore';
import type { Config, Track } from '../types/backend';

// The defaults the tests use too.
const config: Config = makeConfig();

const tracks: Track[] = [];
let nextListener = 1;

window.__PELLORY_INITIAL_CONFIG = { ...config };
window.__PELLORY_PLATFORM = 'linux';
window.__PELLORY_INITIAL_QUEUE = null;
window.__ORVALE__ = { ...window.__ORVALE__, assetBase: 'http://127.0.0.1:0/dev', dispatch };
if (!location.hash) location.hash = '/library';

const answers: Record<string, (args: Record<string, unknown>) => unknown> = {
  ...configStore().answers,
  'plugin:config|get_storage_dir': () => '/tmp/orvale',
  'plugin:database|get_all_tracks': () => tracks,
  'plugin:database|get_tracks': () => [],
  'plugin:database|get_all_playlists': () => [],
  'plugin:database|get_artists': () => [],
  'plugin:database|has_compilations': () => false,
  'plugin:event|listen': () => nextListener++,
  'plugin:app|version': () => '1.0.0',
};

setChannel(async (message) => {
  const { cmd, args } = JSON.parse(message) as { cmd: string; args: Record<string, unknown> };
  const answer = answers[cmd];
  if (cmd === 'plugin:log|log') console.debug('[log]', args.message);
  return JSON.stringify({ ok: true, value: answer ? answer(args) : null });
});
