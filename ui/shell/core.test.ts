import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { gzipSync } from 'node:zlib';
import { convertFileSrc, dispatch, invoke, setChannel } from './core';
import { emit, listen } from './event';
import { popupMenu } from './menu';
import { fakeBackend } from '../test/fakeChannel';
import { readBodyText } from './bodyRead';

afterEach(() => setChannel(null));

// Serves each address once, as the back end serves a part once per reply: a second fetch gets 404,
// as does an address it does not know. Yields the addresses fetched, in order.
function servedOnce(bodies: Record<string, () => Response | Promise<Response>>): string[] {
  const fetched: string[] = [];
  vi.stubGlobal('fetch', async (url: string) => {
    const again = fetched.includes(url);
    fetched.push(url);
    const body = bodies[url];
    return again || !body ? new Response('', { status: 404 }) : body();
  });
  return fetched;
}

// A promise released by the test (Node 20 has no Promise.withResolvers)
function gate(): { promise: Promise<void>; resolve: () => void } {
  let resolve = () => {};
  const promise = new Promise<void>((release) => (resolve = release));
  return { promise, resolve };
}

type FakeWorkerKind = 'runs' | 'does not load' | 'cannot be made';

// A stand-in for the body readers' Worker: it says it runs and reads what it is given with the
// readers' own reading, in this thread; or its script does not load; or it cannot be made at all.
function fakeWorkers(kind: FakeWorkerKind) {
  const given: string[] = [];
  const reading = new Map<string, EventTarget>();
  let made = 0;
  class FakeWorker extends EventTarget {
    private stopped = false;
    constructor() {
      super();
      if (kind === 'cannot be made') throw new DOMException('not allowed', 'SecurityError');
      made += 1;
      setTimeout(() =>
        this.dispatchEvent(kind === 'runs' ? new MessageEvent('message', { data: { ready: true } }) : new Event('error')),
      );
    }
    postMessage(url: string) {
      given.push(url);
      if (kind !== 'runs') return;
      reading.set(url, this);
      void readBodyText(url).then((read) => {
        if (!this.stopped) this.dispatchEvent(new MessageEvent('message', { data: read }));
      });
    }
    terminate() {
      this.stopped = true;
    }
  }
  vi.stubGlobal('Worker', FakeWorker);
  return { given, made: () => made, holding: (url: string) => reading.get(url) };
}

describe('invoke', () => {
  it('sends one JSON text with the command and its arguments', async () => {
    const sent: string[] = [];
    setChannel(async (message) => {
      sent.push(message);
      return '{"ok":true,"value":[1,2]}';
    });
    await expect(invoke('plugin:database|get_tracks', { ids: ['a'] })).resolves.toEqual([1, 2]);
    expect(JSON.parse(sent[0]!)).toEqual({ cmd: 'plugin:database|get_tracks', args: { ids: ['a'] } });
  });

  it.each([
    ['a success envelope', '{"ok":true,"value":{"a":1}}', { a: 1 }],
    ['a null value', '{"ok":true,"value":null}', null],
    ['a missing value', '{"ok":true}', null],
  ])('resolves %s', async (_, reply, expected) => {
    setChannel(async () => reply);
    await expect(invoke('plugin:x|y')).resolves.toEqual(expected);
  });

  it.each([
    ['the back end text of a failure', async () => '{"ok":false,"error":"Playlist not found"}', 'Playlist not found'],
    [
      'a refusal of the shell',
      async () => '{"ok":false,"error":"Command plugin:database|get_track not allowed by ACL"}',
      'Command plugin:database|get_track not allowed by ACL',
    ],
    [
      'a channel that throws an Error',
      async () => {
        throw new Error('handler gone');
      },
      'handler gone',
    ],
    ['a reply that is not JSON', async () => 'garbage', 'Unreadable reply to plugin:x|y'],
    ['a reply without an envelope', async () => '[1]', 'Unreadable reply to plugin:x|y'],
  ])('rejects with plain text for %s', async (_, channel, text) => {
    setChannel(channel);
    const failure = await invoke('plugin:x|y').catch((e: unknown) => e);
    expect(failure).toBe(text);
    expect(typeof failure).toBe('string');
  });

  describe('a value sent as a request body', () => {
    afterEach(() => vi.unstubAllGlobals());

    it('fetches the path given and resolves with its parsed body', async () => {
      const fetched: string[] = [];
      vi.stubGlobal('fetch', async (path: string) => {
        fetched.push(path);
        return new Response('[{"id":"a"}]', { status: 200 });
      });
      setChannel(async () => '{"ok":true,"body":"/__reply/abc"}');
      await expect(invoke('plugin:database|get_all_tracks')).resolves.toEqual([{ id: 'a' }]);
      expect(fetched).toEqual(['/__reply/abc']);
    });

    it("inflates a body sent as a gzip file (the loopback origin's way)", async () => {
      const text = JSON.stringify([
        { id: 'a', title: 'Ça' },
        { id: 'b', title: '東京' },
      ]);
      const gzip = gzipSync(Buffer.from(text, 'utf8'));
      vi.stubGlobal('fetch', async () => new Response(gzip, { status: 200, headers: { 'content-type': 'application/gzip' } }));
      setChannel(async () => '{"ok":true,"body":"http://127.0.0.1:1/t/__reply/abc"}');
      await expect(invoke('plugin:database|get_all_tracks')).resolves.toEqual(JSON.parse(text));
    });

    it('fetches and parses an address once for every call waiting on it, and again once it has settled', async () => {
      const fetched: string[] = [];
      let release = () => {};
      const held = new Promise<void>((resolve) => (release = resolve));
      vi.stubGlobal('fetch', async (url: string) => {
        fetched.push(url);
        await held;
        return new Response(JSON.stringify([{ id: url }]), { status: 200 });
      });
      // calls that shared one read on the back end are named one address; another text, another address
      setChannel(async (message) => {
        const { args } = JSON.parse(message) as { args: { url: string } };
        return JSON.stringify({ ok: true, body: args.url });
      });
      const calls = ['/__reply/a', '/__reply/a', '/__reply/b', '/__reply/a'].map((url) =>
        invoke('plugin:database|get_all_tracks', { url }),
      );
      await vi.waitFor(() => expect(fetched).toHaveLength(2));
      release();
      const [a1, a2, b, a3] = await Promise.all(calls);
      expect(fetched).toEqual(['/__reply/a', '/__reply/b']);
      expect(a1).toEqual([{ id: '/__reply/a' }]);
      expect(a2).toBe(a1); // the same value, parsed once
      expect(a3).toBe(a1);
      expect(b).toEqual([{ id: '/__reply/b' }]);
      // settled: the back end names an address again while its text is unchanged; the value read last
      // is handed over as it is, an earlier one is fetched again
      const c = await invoke('plugin:database|get_all_tracks', { url: '/__reply/c' });
      await expect(invoke('plugin:database|get_all_tracks', { url: '/__reply/c' })).resolves.toBe(c);
      await expect(invoke('plugin:database|get_all_tracks', { url: '/__reply/a' })).resolves.not.toBe(a1);
      expect(fetched).toEqual(['/__reply/a', '/__reply/b', '/__reply/c', '/__reply/a']);
    });

    it('hands a failed fetch to every call waiting on it, and a later call tries again', async () => {
      let failing = true;
      let release = () => {};
      const held = new Promise<void>((resolve) => (release = resolve));
      const fetcher = vi.fn(async () => {
        await held;
        return failing ? new Response('', { status: 404 }) : new Response('[1]', { status: 200 });
      });
      vi.stubGlobal('fetch', fetcher);
      setChannel(async () => '{"ok":true,"body":"/__reply/abc"}');
      const calls = [1, 2, 3].map(() => invoke('plugin:database|get_all_tracks').catch((e: unknown) => e));
      await vi.waitFor(() => expect(fetcher).toHaveBeenCalled());
      release();
      const failures = await Promise.all(calls);
      expect(failures).toEqual(Array(3).fill('Unreadable reply to plugin:database|get_all_tracks'));
      expect(fetcher).toHaveBeenCalledTimes(1);
      failing = false;
      await expect(invoke('plugin:database|get_all_tracks')).resolves.toEqual([1]);
    });

    it.each([
      ['a path that serves nothing', async () => new Response('', { status: 404 })],
      ['a body that is not JSON', async () => new Response('[1,', { status: 200 })],
      [
        'a gzip file that is cut short',
        async () =>
          new Response(gzipSync(Buffer.from('[1,2,3]')).subarray(0, 12), {
            status: 200,
            headers: { 'content-type': 'application/gzip' },
          }),
      ],
      [
        'a failed request',
        async () => {
          throw new TypeError('Load failed');
        },
      ],
    ])('rejects with plain text for %s', async (_, fetcher) => {
      vi.stubGlobal('fetch', fetcher);
      setChannel(async () => '{"ok":true,"body":"/__reply/abc"}');
      const failure = await invoke('plugin:x|y').catch((e: unknown) => e);
      expect(typeof failure).toBe('string');
      expect(failure).toMatch(/^Unreadable reply to plugin:x\|y/);
    });

    it('keeps a refusal as it is: refusals never come as a body', async () => {
      const fetcher = vi.fn();
      vi.stubGlobal('fetch', fetcher);
      setChannel(async () => '{"ok":false,"error":"Command plugin:database|get_track not allowed by ACL"}');
      await expect(invoke('plugin:database|get_track')).rejects.toBe('Command plugin:database|get_track not allowed by ACL');
      expect(fetcher).not.toHaveBeenCalled();
    });

    describe('a value sent in parts', () => {
      afterEach(() => vi.unstubAllGlobals());

      const CMD = 'plugin:database|get_all_tracks';
      // an address of its own for each case: the page keeps the value it read last by its address
      let address = 0;
      beforeEach(() => (address += 1));
      const reply = (parts: unknown) => JSON.stringify({ ok: true, body: `http://127.0.0.1:1/t/__reply/abc${address}`, parts });
      const part = (i: number) => `http://127.0.0.1:1/t/__reply/abc${address}/${i}`;
      const plain = (text: string) => () =>
        new Response(text, { status: 200, headers: { 'content-type': 'application/json; charset=utf-8' } });
      const gzip = (text: string | ReturnType<typeof gzipSync>) => () =>
        new Response(typeof text === 'string' ? gzipSync(Buffer.from(text, 'utf8')) : text, {
          status: 200,
          headers: { 'content-type': 'application/gzip' },
        });

      it('joins the arrays of the parts in their order, whatever order they come in', async () => {
        // each part is held until released: the last part comes first
        const gates = [0, 1, 2, 3].map(() => gate());
        const bodies = [
          gzip('[{"id":"a"},{"id":"b","title":"Ça"}]'),
          plain('[]'),
          gzip('[{"id":"c","title":"東京"}]'),
          plain('[{"id":"d"}]'),
        ];
        const fetched = servedOnce(
          Object.fromEntries(bodies.map((body, i) => [part(i), async () => (await gates[i]!.promise, body())])),
        );
        setChannel(async () => reply(4));
        const value = invoke(CMD);
        await vi.waitFor(() => expect(fetched).toHaveLength(4));
        for (const gate of gates.reverse()) {
          gate.resolve();
          await new Promise((resolve) => setTimeout(resolve, 0));
        }
        await expect(value).resolves.toEqual([{ id: 'a' }, { id: 'b', title: 'Ça' }, { id: 'c', title: '東京' }, { id: 'd' }]);
        expect(fetched.sort()).toEqual([0, 1, 2, 3].map(part));
      });

      it('fetches each part once for every call waiting on the reply', async () => {
        const fetched = servedOnce({ [part(0)]: plain('[1,2]'), [part(1)]: gzip('[3]') });
        setChannel(async () => reply(2));
        const [first, ...others] = await Promise.all([1, 2, 3].map(() => invoke(CMD)));
        expect(first).toEqual([1, 2, 3]);
        for (const other of others) expect(other).toBe(first);
        expect(fetched.sort()).toEqual([part(0), part(1)]);
      });

      it.each([
        ['a part that serves nothing', undefined, `Unreadable reply to ${CMD}`],
        ['a part that is not JSON', plain('[1,'), `Unreadable reply to ${CMD}`],
        ['a part that is not an array', plain('{"id":"b"}'), `Unreadable reply to ${CMD}`],
        [
          'a part whose gzip file is cut short',
          gzip(gzipSync(Buffer.from('[1,2,3]')).subarray(0, 12)),
          /^Unreadable reply to .+: ./,
        ],
        [
          'a part whose request fails',
          () => {
            throw new TypeError('Load failed');
          },
          `Unreadable reply to ${CMD}: Load failed`,
        ],
      ])('rejects every call waiting on the reply for %s', async (_, broken, text) => {
        const fetched = servedOnce({ [part(0)]: gzip('[1]'), ...(broken && { [part(1)]: broken }), [part(2)]: plain('[3]') });
        setChannel(async () => reply(3));
        const failures = await Promise.all([1, 2].map(() => invoke(CMD).catch((e: unknown) => e)));
        for (const failure of failures) {
          expect(typeof failure).toBe('string');
          expect(failure).toMatch(text);
        }
        expect(failures[1]).toBe(failures[0]);
        expect(new Set(fetched).size).toBe(fetched.length); // no part fetched twice
      });

      it('fails as soon as a part is unreadable, without waiting for the others', async () => {
        const held = gate();
        servedOnce({ [part(0)]: plain('[1,'), [part(1)]: async () => (await held.promise, plain('[2]')()) });
        setChannel(async () => reply(2));
        await expect(invoke(CMD)).rejects.toBe(`Unreadable reply to ${CMD}`);
        held.resolve();
      });

      it.each([0, -1, 1.5, '2', null])('rejects a reply that gives %j parts, fetching nothing', async (parts) => {
        const fetched = servedOnce({});
        setChannel(async () => reply(parts));
        await expect(invoke(CMD)).rejects.toBe(`Unreadable reply to ${CMD}`);
        expect(fetched).toEqual([]);
      });

      describe('through the body readers (workers)', () => {
        // each test starts a fresh page, with a Worker of its own before the shell's module is loaded
        let core: typeof import('./core');
        afterEach(() => {
          window.__ORVALE__!.dispatch = dispatch;
        });

        async function pageWithWorkers(kind: FakeWorkerKind) {
          const workers = fakeWorkers(kind);
          vi.resetModules();
          core = await import('./core');
          return workers;
        }

        it('reads the parts in at most four workers, made ahead and kept for later replies', async () => {
          const workers = await pageWithWorkers('runs');
          core.prepareBodyReaders();
          core.prepareBodyReaders();
          expect(workers.made()).toBe(4);
          const bodies = [0, 1, 2, 3, 4, 5].map((i) => [part(i), i % 2 ? gzip(`[${i}]`) : plain(`[${i}]`)] as const);
          const fetched = servedOnce(Object.fromEntries(bodies));
          core.setChannel(async () => reply(6));
          await expect(core.invoke(CMD)).resolves.toEqual([0, 1, 2, 3, 4, 5]);
          expect(workers.given.sort()).toEqual(fetched.sort());
          expect(fetched).toHaveLength(6);

          servedOnce({ [part(0)]: plain('[7]'), [part(1)]: plain('[8]') });
          core.setChannel(async () => reply(2));
          await expect(core.invoke(CMD)).resolves.toEqual([7, 8]);
          expect(workers.made()).toBe(4);
        });

        it.each([
          ['whose script does not load', 'does not load' as const],
          ['that cannot be made', 'cannot be made' as const],
        ])('reads the parts on the page with a worker %s, each once', async (_, kind) => {
          const workers = await pageWithWorkers(kind);
          const fetched = servedOnce({ [part(0)]: gzip('[1]'), [part(1)]: plain('[2]'), [part(2)]: plain('[3]') });
          core.setChannel(async () => reply(3));
          await expect(core.invoke(CMD)).resolves.toEqual([1, 2, 3]);
          expect(fetched.sort()).toEqual([part(0), part(1), part(2)]);
          const made = workers.made();
          expect(made).toBeLessThanOrEqual(3);

          servedOnce({ [part(0)]: plain('[4]'), [part(1)]: plain('[5]') });
          core.setChannel(async () => reply(2));
          await expect(core.invoke(CMD)).resolves.toEqual([4, 5]);
          expect(workers.made()).toBe(made); // no more tries
        });

        it('fails the call when a worker stops while reading a part, and never fetches it again', async () => {
          const workers = await pageWithWorkers('runs');
          const held = gate();
          const fetched = servedOnce({ [part(0)]: plain('[1]'), [part(1)]: async () => (await held.promise, plain('[2]')()) });
          core.setChannel(async () => reply(2));
          const value = core.invoke(CMD).catch((e: unknown) => e);
          await vi.waitFor(() => expect(fetched).toContain(part(1)));
          workers.holding(part(1))!.dispatchEvent(new ErrorEvent('error', { message: 'out of memory' }));
          await expect(value).resolves.toBe(`Unreadable reply to ${CMD}: out of memory`);
          held.resolve();
          expect(fetched.filter((url) => url === part(1))).toHaveLength(1);

          // the others go on serving
          servedOnce({ [part(0)]: plain('[3]'), [part(1)]: plain('[4]') });
          await expect(core.invoke(CMD)).resolves.toEqual([3, 4]);
        });
      });
    });
  });

  it('rejects with a text when no channel exists', async () => {
    const failure = await invoke('plugin:x|y').catch((e: unknown) => e);
    expect(typeof failure).toBe('string');
  });
});

describe('events', () => {
  it('delivers events to the listener through dispatch and stops after unlisten', async () => {
    const backend = fakeBackend({ 'plugin:event|listen': () => 7, 'plugin:event|unlisten': () => null });
    const received: unknown[] = [];
    const unlisten = await listen<{ current: number }>('LibraryScanProgress', (e) => received.push(e));

    const [listenCall] = backend.callsOf('plugin:event|listen');
    expect(listenCall!.args).toMatchObject({ event: 'LibraryScanProgress', target: { kind: 'Any' } });
    const handler = listenCall!.args.handler as number;

    dispatch(handler, '{"event":"LibraryScanProgress","id":7,"payload":{"current":200,"total":400}}');
    expect(received).toEqual([{ event: 'LibraryScanProgress', id: 7, payload: { current: 200, total: 400 } }]);

    unlisten();
    dispatch(handler, '{"event":"LibraryScanProgress","id":7,"payload":{"current":400,"total":400}}');
    expect(received).toHaveLength(1);
    await vi.waitFor(() =>
      expect(backend.callsOf('plugin:event|unlisten')[0]!.args).toEqual({ event: 'LibraryScanProgress', eventId: 7 }),
    );
  });

  it('is reachable as window.__ORVALE__.dispatch for the back end', () => {
    expect(window.__ORVALE__?.dispatch).toBe(dispatch);
  });

  it('forgets the handler when listening fails', async () => {
    fakeBackend({ 'plugin:event|listen': () => Promise.reject('no') });
    await expect(listen('GoToLibrary', () => undefined)).rejects.toBe('no');
  });

  it('emits with a null payload when none is given', async () => {
    const backend = fakeBackend({ 'plugin:event|emit': () => null });
    await emit('Something');
    expect(backend.callsOf('plugin:event|emit')[0]!.args).toEqual({ event: 'Something', payload: null });
  });
});

describe('convertFileSrc', () => {
  it('appends the encoded path to the asset base', () => {
    window.__ORVALE__ = { ...window.__ORVALE__, assetBase: 'http://127.0.0.1:4000/tok' };
    expect(convertFileSrc('/music/a b/ü#1.mp3')).toBe('http://127.0.0.1:4000/tok/%2Fmusic%2Fa%20b%2F%C3%BC%231.mp3');
  });
});

describe('popupMenu', () => {
  it('sends the menu description and runs the chosen item', async () => {
    const backend = fakeBackend({ 'plugin:menu|new': () => 3, 'plugin:menu|popup': () => null });
    const chosen: string[] = [];
    await popupMenu([
      { kind: 'item', text: 'Play', action: () => chosen.push('play') },
      { kind: 'separator' },
      {
        kind: 'submenu',
        text: 'Add to playlist',
        items: [{ kind: 'item', text: 'No playlists', enabled: false, action: () => chosen.push('none') }],
      },
    ]);
    const args = backend.callsOf('plugin:menu|new')[0]!.args;
    expect(args.items).toEqual([
      { kind: 'item', id: '1', text: 'Play', enabled: true },
      { kind: 'separator' },
      {
        kind: 'submenu',
        text: 'Add to playlist',
        enabled: true,
        items: [{ kind: 'item', id: '2', text: 'No playlists', enabled: false }],
      },
    ]);
    expect(backend.callsOf('plugin:menu|popup')[0]!.args).toEqual({ rid: 3, window: 'main' });

    dispatch(args.handler as number, '"1"');
    dispatch(args.handler as number, '"1"');
    expect(chosen).toEqual(['play']);
  });
});
