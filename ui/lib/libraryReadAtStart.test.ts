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

// get_all_tracks answers with the number of the call; with `held`, only once released
function numberedLibrary(channel: Modules['channel'], { failFirst = false, held = false } = {}) {
  let count = 0;
  const waiting: (() => void)[] = [];
  const backend = channel.fakeBackend({
    'plugin:database|get_all_tracks': async () => {
      count += 1;
      const call = count;
      if (held) await new Promise<void>((resolve) => waiting.push(resolve));
      if (failFirst && call === 1) throw new channel.CommandError('state not managed for field `dbState`');
      return [{ call }];
    },
    'plugin:database|update_track': () => makeTrack(),
  });
  return {
    backend,
    calls: () => backend.callsOf('plugin:database|get_all_tracks').length,
    release: () => waiting.splice(0).forEach((resolve) => resolve()),
  };
}

let page: Modules;
beforeEach(async () => {
  page = await freshPage();
});

describe('opensLibrary', () => {
  it.each([
    ['#/library', 'Artists', true],
    ['#/library?jump_to_playing_track=true', 'Playlists', true],
    ['#/library/', 'Library', true],
    ['#/libraryx', 'Library', false],
    ['#/settings/library', 'Library', false],
    ['#/artists', 'Library', false],
    // no fragment: the back end sends the page to the start view once it has loaded
    ['', 'Library', true],
    ['', 'Artists', false],
    ['', undefined, false],
  ])('%j with the start view %s: %s', (hash, startView, opens) => {
    expect(page.early.opensLibrary(hash, startView)).toBe(opens);
  });
});

describe('the library read at page start', () => {
  it('is sent at once and answers the first getAllTracks; later calls ask again', async () => {
    const { calls } = numberedLibrary(page.channel);
    page.early.startLibraryRead('#/library', 'Artists');
    page.early.startLibraryRead('#/library', 'Artists'); // once per page
    expect(calls()).toBe(1);
    await expect(page.bridge.getAllTracks()).resolves.toEqual([{ call: 1 }]);
    expect(calls()).toBe(1);
    await expect(page.bridge.getAllTracks()).resolves.toEqual([{ call: 2 }]);
  });

  it.each([
    ['#/library', 4],
    ['#/artists', 0],
  ])('on %s starts %i body readers as it is sent, for the parts of the answer', async (hash, readers) => {
    let made = 0;
    vi.stubGlobal(
      'Worker',
      class extends EventTarget {
        constructor() {
          super();
          made += 1;
        }
        postMessage() {}
        terminate() {}
      },
    );
    try {
      page = await freshPage(); // the shell's module sees Worker as it loads
      const { calls } = numberedLibrary(page.channel);
      page.early.startLibraryRead(hash, 'Library');
      expect(made).toBe(readers);
      expect(calls()).toBe(readers > 0 ? 1 : 0);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('is not sent when the page opens on another view', async () => {
    const { calls } = numberedLibrary(page.channel);
    page.early.startLibraryRead('#/artists', 'Library');
    expect(calls()).toBe(0);
    await expect(page.bridge.getAllTracks()).resolves.toEqual([{ call: 1 }]);
  });

  it('is not used once a write was sent, so the write is not hidden', async () => {
    const { calls, release } = numberedLibrary(page.channel, { held: true });
    page.early.startLibraryRead('#/library', 'Library');
    await page.bridge.updateTrack(makeTrack());
    const first = page.bridge.getAllTracks();
    await vi.waitFor(() => expect(calls()).toBe(2));
    release();
    await expect(first).resolves.toEqual([{ call: 2 }]);
  });

  it('is not served once it has arrived: a later first call asks again', async () => {
    const { calls, release } = numberedLibrary(page.channel, { held: true });
    page.early.startLibraryRead('', 'Library');
    await vi.waitFor(() => expect(calls()).toBe(1));
    release();
    // the answer is in by the next task
    await new Promise((resolve) => setTimeout(resolve, 0));
    const first = page.bridge.getAllTracks();
    await vi.waitFor(() => expect(calls()).toBe(2));
    release();
    await expect(first).resolves.toEqual([{ call: 2 }]);
  });

  it('asks again when it failed, as the first call would have without it', async () => {
    const { calls, release } = numberedLibrary(page.channel, { failFirst: true, held: true });
    page.early.startLibraryRead('#/library', 'Library');
    const first = page.bridge.getAllTracks();
    release();
    await vi.waitFor(() => expect(calls()).toBe(2));
    release();
    await expect(first).resolves.toEqual([{ call: 2 }]);
  });
});
