import { beforeEach, describe, expect, it, vi } from 'vitest';
import { makeTrack } from '../test/fixtures';

// Every test starts a fresh page: the read at start and the bridge's count of writes are per page.
type Modules = {
  early: typeof import('./libraryReadAtStart');
  bridge: (typeof import('./DatabaseBridge'))['default'];
  channel: typeof import('../test/fakeChannel');
};

async function freshPage(): Promise<Modules> {
  vi.resetModules();
  const channel = await import('../test/fakeChannel');
  const early = await import('./libraryReadAtStart');
  const bridge = (await import('./DatabaseBridge')).default;
  return { early, bridge, channel };
}

// get_all_tracks answers with the number of the call
function numberedLibrary(channel: Modules['channel'], failFirst = false) {
  let count = 0;
  const backend = channel.fakeBackend({
    'plugin:database|get_all_tracks': () => {
      count += 1;
      if (failFirst && count === 1) return Promise.reject(new channel.CommandError('state not managed for field `dbState`'));
      return [{ call: count }];
    },
    'plugin:database|update_track': () => makeTrack(),
  });
  return { backend, calls: () => backend.callsOf('plugin:database|get_all_tracks').length };
}

let page: Modules;
beforeEach(async () => {
  page = await freshPage();
});

describe('opensLibrary', () => {
  it.each([
    ['#/library', true],
    ['#/library?jump_to_playing_track=true', true],
    ['#/library/', true],
    ['#/libraryx', false],
    ['#/settings/library', false],
    ['#/artists', false],
    ['', false],
  ])('%j: %s', (hash, opens) => {
    expect(page.early.opensLibrary(hash)).toBe(opens);
  });
});

describe('the library read at page start', () => {
  it('is sent at once and answers the first getAllTracks; later calls ask again', async () => {
    const { calls } = numberedLibrary(page.channel);
    page.early.startLibraryRead('#/library');
    page.early.startLibraryRead('#/library'); // once per page
    expect(calls()).toBe(1);
    await expect(page.bridge.getAllTracks()).resolves.toEqual([{ call: 1 }]);
    expect(calls()).toBe(1);
    await expect(page.bridge.getAllTracks()).resolves.toEqual([{ call: 2 }]);
  });

  it('is not sent when the page opens on another view', async () => {
    const { calls } = numberedLibrary(page.channel);
    page.early.startLibraryRead('#/artists');
    expect(calls()).toBe(0);
    await expect(page.bridge.getAllTracks()).resolves.toEqual([{ call: 1 }]);
  });

  it('is not used once a write was sent, so the write is not hidden', async () => {
    const { calls } = numberedLibrary(page.channel);
    page.early.startLibraryRead('#/library');
    await page.bridge.updateTrack(makeTrack());
    await expect(page.bridge.getAllTracks()).resolves.toEqual([{ call: 2 }]);
    expect(calls()).toBe(2);
  });

  it('asks again when it failed, as the first call would have without it', async () => {
    const { calls } = numberedLibrary(page.channel, true);
    page.early.startLibraryRead('#/library');
    await expect(page.bridge.getAllTracks()).resolves.toEqual([{ call: 2 }]);
    expect(calls()).toBe(2);
  });
});
