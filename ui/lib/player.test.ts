import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setChannel } from '../shell/core';
import { fakeBackend } from '../test/fakeChannel';
import { configStore } from '../test/configStore';
import { makeTrack } from '../test/fixtures';
import type { Config, Repeat, Track } from '../types/backend';
import { FakeAudio } from './player.fakeAudio';
import { NO_SOURCE_ERROR, STALL_FAILURE, STALL_RETRIES, STALL_RETRY_DELAY, STALL_WARNING } from './audioDriver';
import { toastManager } from './toast';
import { Player, type PlayerOptions } from './player';

const tracks = ['a', 'b', 'c', 'd', 'e'].map((id) => makeTrack({ id, path: `/music/${id}.flac`, title: id.toUpperCase() }));
const [A, B, C, D, E] = tracks as [Track, Track, Track, Track, Track];

// Always draws 0: Fisher-Yates then moves each entry to the front in turn, a fixed and known order.
const firstDraw = () => 0;

function backendWithConfig(initial: Partial<Config> = {}) {
  const config = configStore(initial);
  const backend = fakeBackend({
    ...config.answers,
    'plugin:cover|get_cover': () => null,
  });
  return {
    ...backend,
    stored: config.stored,
    writes: () => backend.callsOf('plugin:config|set_config').map((c) => c.args.config as Config),
  };
}

function makePlayer(options: PlayerOptions = {}) {
  const audio = new FakeAudio();
  const player = new Player(options, { audio, mediaSession: null, random: firstDraw });
  const states: unknown[] = [];
  player.on('stateChange', (s) => states.push(s));
  return { audio, player, states };
}

// WebKit's DOMException is an Error; the test environment's is not, so build the page's form of it.
const domError = (name: string, message: string) => Object.assign(new Error(message), { name });

const ids = (list: readonly Track[]) => list.map((t) => t.id).join('');

let backend: ReturnType<typeof backendWithConfig>;
beforeEach(() => {
  backend = backendWithConfig();
  window.__ORVALE__ = { ...window.__ORVALE__, assetBase: 'http://127.0.0.1:9000/tok' };
  delete window.__PELLORY_STREAM_SERVER_URL;
});
afterEach(() => {
  setChannel(null);
  vi.useRealTimers();
});

describe('start', () => {
  it.each([
    ['an empty list', [] as Track[], undefined],
    ['an id not in the list', [A, B], 'zzz'],
  ])('changes nothing and emits nothing for %s', async (_, list, id) => {
    const { audio, player, states } = makePlayer();
    await player.start(list, id, { type: 'library' });
    expect(states).toHaveLength(0);
    expect(player.getQueueCursor()).toBeNull();
    expect(audio.src).toBe('');
  });

  it.each([
    ['no id: the first track', [A, B, C], undefined, 0],
    ['the chosen id', [A, B, C], 'c', 2],
    ['a repeated id: its first occurrence', [A, B, A, C], 'a', 0],
  ])('starts at %s', async (_, list, id, cursor) => {
    const { audio, player } = makePlayer();
    await player.start(list, id, { type: 'playlist', playlistID: 'p1' });
    expect(player.getQueueCursor()).toBe(cursor);
    expect(ids(player.getQueue())).toBe(ids(list));
    expect(player.getQueueOrigin()).toEqual({ type: 'playlist', playlistID: 'p1' });
    expect(audio.src).toBe(`http://127.0.0.1:9000/tok/${encodeURIComponent(list[cursor]!.path)}`);
    expect(audio.paused).toBe(false);
  });

  it('with shuffle on puts the chosen track first, the rest shuffled, and keeps the given order for later', async () => {
    const { player } = makePlayer({ shuffle: true });
    await player.start([A, B, C, D], 'c', { type: 'library' });
    expect(player.getQueueCursor()).toBe(0);
    expect(player.getTrack()).toBe(C);
    expect(ids(player.getQueue())).toBe('cbda');
    await player.toggleShuffle();
    expect(ids(player.getQueue())).toBe('abcd');
    expect(player.getQueueCursor()).toBe(2);
  });

  it('reports a failure to play and completes', async () => {
    const { audio, player } = makePlayer();
    audio.autoPlay = false;
    const started = player.start([A, B], 'a', { type: 'library' });
    await audio.rejectPlay(domError('NotSupportedError', 'Failed to load because no supported source was found.'));
    await expect(started).resolves.toBeUndefined();
    await vi.waitFor(() =>
      expect(backend.logLines()).toEqual([{ level: 5, message: 'Failed to load because no supported source was found.' }]),
    );
  });

  it('fails a play request on a source that had failed to load before the request', async () => {
    const { audio, player } = makePlayer();
    audio.autoPlay = false;
    await player.setTrack(A);
    audio.failWith(4);
    const played = player.play();
    await audio.rejectPlay(domError('NotSupportedError', 'The operation is not supported.'));
    await expect(played).rejects.toMatchObject({ name: 'NotSupportedError' });
  });

  it.each([
    ['a new source', (player: Player) => player.next()],
    ['a pause', (player: Player) => player.pause()],
  ])('does not report a play request superseded by %s', async (_, supersede) => {
    const { audio, player } = makePlayer();
    audio.autoPlay = false;
    const started = player.start([A, B], 'a', { type: 'library' });
    await audio.playRequested();
    // the element itself refuses the pending request, as the media rules say
    void supersede(player);
    await started;
    await new Promise((r) => setTimeout(r, 0));
    expect(backend.logLines()).toEqual([]);
  });
});

describe('source', () => {
  it.each([
    ['absent', undefined, 'http://127.0.0.1:9000/tok/%2Fmusic%2Fx%20y%23.mp3'],
    ['null', null, 'http://127.0.0.1:9000/tok/%2Fmusic%2Fx%20y%23.mp3'],
    ['set', 'http://127.0.0.1:5555/TOKEN', 'http://127.0.0.1:5555/TOKEN/stream?track_id=id%2F1%20%26x'],
  ])('with the stream server URL %s', async (_, url, expected) => {
    if (url !== undefined) (window as { __PELLORY_STREAM_SERVER_URL?: string | null }).__PELLORY_STREAM_SERVER_URL = url;
    const { audio, player } = makePlayer();
    await player.setTrack(makeTrack({ id: 'id/1 &x', path: '/music/x y#.mp3' }));
    expect(audio.src).toBe(expected);
    expect(audio.playCalls).toBe(0);
  });
});

describe('next and previous', () => {
  type Row = [string, 'next' | 'previous', number, Repeat, number, number | null];
  // name, operation, cursor before, repeat, current time, cursor after (null: stopped and emptied)
  const rows: Row[] = [
    ['next in the middle', 'next', 1, 'None', 0, 2],
    ['next on the last entry, repeat None: stop', 'next', 4, 'None', 0, null],
    ['next on the last entry, repeat All: wrap', 'next', 4, 'All', 0, 0],
    ['next with repeat All in the middle', 'next', 1, 'All', 0, 2],
    ['next with repeat One: same entry', 'next', 4, 'One', 30, 4],
    ['previous at 4.9 s: back one', 'previous', 2, 'None', 4.9, 1],
    ['previous at 5.0 s: restart', 'previous', 2, 'None', 5.0, 2],
    ['previous on the first entry under 5 s: stop', 'previous', 0, 'None', 4.9, null],
    ['previous on the first entry under 5 s, repeat All: stop, no wrap', 'previous', 0, 'All', 0, null],
    ['previous on the first entry under 5 s, repeat One: stop', 'previous', 0, 'One', 1, null],
    ['previous on the first entry at 5.0 s: restart', 'previous', 0, 'None', 5.0, 0],
  ];
  it.each(rows)('%s', async (_, op, cursor, repeat, time, expected) => {
    const { audio, player } = makePlayer({ repeat });
    await player.start(tracks, tracks[cursor]!.id, { type: 'library' });
    audio.currentTime = time;
    audio.src = '';
    await player[op]();
    expect(player.getQueueCursor()).toBe(expected);
    if (expected === null) {
      expect(player.getQueue()).toEqual([]);
      expect(player.getQueueOrigin()).toBeNull();
      expect(audio.paused).toBe(true);
    } else {
      // the source is assigned again, also for the same entry, so it restarts from its beginning
      expect(audio.src).toContain(encodeURIComponent(tracks[expected]!.path));
      expect(audio.paused).toBe(false);
    }
  });

  it('does nothing without a cursor', async () => {
    const { player, states } = makePlayer();
    await player.next();
    await player.previous();
    expect(states).toHaveLength(0);
  });

  it('moves on by the repeat rule when a track ends, and two quick nexts advance two entries', async () => {
    const { audio, player } = makePlayer();
    await player.start(tracks, 'a', { type: 'library' });
    const ended = vi.fn();
    player.on('ended', ended);
    audio.fire('ended');
    expect(ended).toHaveBeenCalledOnce();
    await vi.waitFor(() => expect(player.getQueueCursor()).toBe(1));
    void player.next();
    void player.next();
    expect(player.getQueueCursor()).toBe(3);
  });

  it('hands a failure of play to the caller of next', async () => {
    const { audio, player } = makePlayer();
    await player.start(tracks, 'a', { type: 'library' });
    audio.autoPlay = false;
    const stepped = player.next();
    await audio.rejectPlay(domError('NotAllowedError', 'Not allowed'));
    await expect(stepped).rejects.toThrow('Not allowed');
  });
});

describe('play, pause and stop', () => {
  it('fails to play before any source was loaded', async () => {
    const { player } = makePlayer();
    await expect(player.play()).rejects.toThrow(NO_SOURCE_ERROR);
  });

  it('playPause with an empty queue only pauses', async () => {
    const { audio, player } = makePlayer();
    await player.playPause();
    expect(audio.playCalls).toBe(0);
    expect(backend.logLines()).toEqual([]);
  });

  it('playPause after addToQueue following stop plays the first added track', async () => {
    const { audio, player } = makePlayer();
    await player.start([A, B], 'a', { type: 'library' });
    player.stop();
    player.addToQueue([C, D]);
    expect(player.getTrack()).toBe(C);
    expect(audio.paused).toBe(true);
    await player.playPause();
    expect(audio.paused).toBe(false);
    expect(audio.src).toContain('c.flac');
    await player.playPause();
    expect(audio.paused).toBe(true);
  });

  it('stop keeps the source, empties the queue and announces it', async () => {
    const { audio, player } = makePlayer();
    const stopped = vi.fn();
    player.on('stop', stopped);
    await player.start([A, B], 'b', { type: 'library' });
    player.stop();
    expect(stopped).toHaveBeenCalledOnce();
    expect(player.getState()).toMatchObject({ queue: [], queueCursor: null, queueOrigin: null, isPaused: true });
    expect(audio.src).toContain('b.flac');
  });

  it('forwards element events', async () => {
    const { audio, player } = makePlayer();
    const seen: string[] = [];
    player.on('error', (e) => seen.push(`error ${e.code}`));
    player.on('timeupdate', (t) => seen.push(`time ${t}`));
    player.on('loadstart', () => seen.push('loadstart'));
    audio.currentTime = 12.5;
    audio.fire('timeupdate');
    audio.fire('loadstart');
    audio.fire('error'); // no error held: nothing
    audio.failWith(4);
    expect(seen).toEqual(['time 12.5', 'loadstart', 'error 4']);
  });
});

describe('a playback stalled on data the element already holds', () => {
  // WebKit's state after a late buffering report: playing, HAVE_CURRENT_DATA, the whole track loaded
  async function stalled(change: (audio: FakeAudio, player: Player) => void = () => undefined) {
    vi.useFakeTimers();
    const { audio, player } = makePlayer();
    await player.start([A, B], 'a', { type: 'library' });
    Object.assign(audio, { readyState: 2, duration: 20, currentTime: 0.05, loaded: [[0, 20]] });
    const playCalls = audio.playCalls;
    audio.fire('waiting');
    change(audio, player);
    await vi.advanceTimersByTimeAsync(STALL_RETRY_DELAY);
    return { audio, player, replayed: audio.playCalls - playCalls };
  }

  it('is asked to play again, and left alone once its clock moves', async () => {
    const { audio, player, replayed } = await stalled();
    expect(replayed).toBe(1);
    expect(audio.paused).toBe(false);
    await vi.waitFor(() =>
      expect(backend.logLines()).toEqual([
        { level: 4, message: 'Playback stood still with the track loaded to its end: playing it again' },
      ]),
    );
    expect(player.getState().isPaused).toBe(false);
    // WebKit may keep HAVE_CURRENT_DATA while it plays again
    for (let i = 0; i < 3; i++) {
      audio.currentTime += 1;
      await vi.advanceTimersByTimeAsync(STALL_RETRY_DELAY);
    }
    expect(audio.playCalls).toBe(1 + replayed);
  });

  it('keeps watching a clock that moved after the wait began, and plays again once it stands still', async () => {
    const { audio, replayed } = await stalled((a) => (a.currentTime = 0.1));
    expect(replayed).toBe(0);
    await vi.advanceTimersByTimeAsync(STALL_RETRY_DELAY);
    expect(audio.playCalls).toBe(2);
  });

  it.each([
    ['it resumes by itself', (audio: FakeAudio) => (audio.readyState = 3)],
    ['its clock moves on', (audio: FakeAudio) => (audio.currentTime = 0.3)],
    ['the user pauses', (_: FakeAudio, player: Player) => player.pause()],
    ['another track is loaded', (_: FakeAudio, player: Player) => void player.setTrack(B)],
    ['the data is still coming', (audio: FakeAudio) => (audio.loaded = [[0, 12]])],
    ['the data before the position is what it holds', (audio: FakeAudio) => (audio.loaded = [[5, 20]])],
    ['the length is not known', (audio: FakeAudio) => (audio.duration = Infinity)],
  ])('is left alone when %s', async (_, change) => {
    const { replayed } = await stalled(change);
    expect(replayed).toBe(0);
  });

  it('waits for the data still coming, then plays again', async () => {
    const { audio, replayed } = await stalled((a) => (a.loaded = [[0, 12]]));
    expect(replayed).toBe(0);
    audio.loaded = [[0, 20]];
    await vi.advanceTimersByTimeAsync(STALL_RETRY_DELAY);
    expect(audio.playCalls).toBe(2);
  });

  // Timings of waits, seeks and track changes. `replays` counts the play requests the watch made
  // itself; `lines` and `toasts` are everything logged and shown meanwhile.
  type Timing = {
    name: string;
    run: (audio: FakeAudio, player: Player, advance: (ms: number) => Promise<void>) => Promise<void>;
    replays: number;
    lines: { level: number; message: string }[];
    toasts: string[];
    paused: boolean;
  };
  const standsStill = (audio: FakeAudio, at: number) =>
    Object.assign(audio, { readyState: 2, duration: 20, currentTime: at, loaded: [[0, 20]] });
  // the clock moves on after the play again, and the watch is then left to run a while
  const playsOn = async (audio: FakeAudio, advance: (ms: number) => Promise<void>) => {
    Object.assign(audio, { readyState: 4, currentTime: audio.currentTime + 1 });
    await advance(5 * STALL_RETRY_DELAY);
  };
  const warned = { level: 4, message: STALL_WARNING };
  const playedAgainOnce = { replays: 1, lines: [warned], toasts: [], paused: false };
  const timings: Timing[] = [
    {
      name: 'a second track picked within 1 s of the first is watched',
      run: async (audio, player, advance) => {
        await player.start([A, B], 'a', { type: 'library' });
        standsStill(audio, 0.05).fire('waiting');
        await advance(400);
        await player.next();
        standsStill(audio, 0.02).fire('waiting');
        await advance(STALL_RETRY_DELAY);
        await playsOn(audio, advance);
      },
      ...playedAgainOnce,
    },
    {
      name: 'a stall that never clears is played again 3 times, then reported once and paused',
      run: async (audio, player, advance) => {
        await player.start([A, B], 'a', { type: 'library' });
        standsStill(audio, 0.05).fire('waiting');
        await advance(60_000);
      },
      replays: STALL_RETRIES,
      lines: [warned, warned, warned, { level: 4, message: STALL_FAILURE }],
      toasts: [STALL_FAILURE],
      paused: true,
    },
    {
      name: 'four stalls of one track, each cleared by its first play again, are each played again once',
      run: async (audio, player, advance) => {
        await player.start([A, B], 'a', { type: 'library' });
        for (const at of [0.05, 4, 9, 15]) {
          standsStill(audio, at).fire('waiting');
          await advance(STALL_RETRY_DELAY);
          await playsOn(audio, advance);
        }
      },
      replays: 4,
      lines: [warned, warned, warned, warned],
      toasts: [],
      paused: false,
    },
    {
      name: 'a stall that seems to clear with its clock where it stood is still the same stall',
      run: async (audio, player, advance) => {
        await player.start([A, B], 'a', { type: 'library' });
        for (let i = 0; i <= STALL_RETRIES; i++) {
          standsStill(audio, 0.05).fire('waiting');
          await advance(STALL_RETRY_DELAY);
          audio.readyState = 4;
          await advance(STALL_RETRY_DELAY);
        }
      },
      replays: STALL_RETRIES,
      lines: [warned, warned, warned, { level: 4, message: STALL_FAILURE }],
      toasts: [STALL_FAILURE],
      paused: true,
    },
    {
      name: 'a play request still pending is superseded by the play again, not refused',
      run: async (audio, player, advance) => {
        audio.autoPlay = false;
        const started = player.start([A, B], 'a', { type: 'library' });
        await audio.playRequested();
        standsStill(audio, 0).fire('waiting');
        await advance(STALL_RETRY_DELAY);
        await audio.resolvePlay();
        await started;
        await playsOn(audio, advance);
      },
      ...playedAgainOnce,
    },
    {
      name: 'a slow seek on a loaded track is left alone',
      run: async (audio, player, advance) => {
        await player.start([A, B], 'a', { type: 'library' });
        Object.assign(audio, { readyState: 4, duration: 20, currentTime: 3, loaded: [[0, 20]] });
        player.setCurrentTime(12);
        Object.assign(audio, { seeking: true, readyState: 1 }).fire('waiting');
        await advance(3 * STALL_RETRY_DELAY);
        Object.assign(audio, { seeking: false, readyState: 4 }).fire('seeked');
        await advance(3 * STALL_RETRY_DELAY);
      },
      replays: 0,
      lines: [],
      toasts: [],
      paused: false,
    },
    {
      name: 'a clock that stands still once a slow seek ended is played again',
      run: async (audio, player, advance) => {
        await player.start([A, B], 'a', { type: 'library' });
        Object.assign(audio, { duration: 20, currentTime: 3, loaded: [[0, 20]] });
        player.setCurrentTime(12);
        Object.assign(audio, { seeking: true, readyState: 1 }).fire('waiting');
        await advance(2.5 * STALL_RETRY_DELAY);
        Object.assign(audio, { seeking: false, readyState: 2 });
        await advance(STALL_RETRY_DELAY);
        await playsOn(audio, advance);
      },
      ...playedAgainOnce,
    },
  ];

  it.each(timings)('$name', async ({ run, replays, lines, toasts, paused }) => {
    vi.useFakeTimers();
    const shown = vi.spyOn(toastManager, 'add');
    const { audio, player } = makePlayer();
    let replayed = 0;
    // the watch asks only from its timer: play requests made while the clock advances are its own
    const advance = async (ms: number) => {
      const before = audio.playCalls;
      await vi.advanceTimersByTimeAsync(ms);
      replayed += audio.playCalls - before;
    };
    await run(audio, player, advance);
    await vi.advanceTimersByTimeAsync(100);
    const titles = shown.mock.calls.map(([toast]) => toast.title);
    shown.mockRestore();
    expect(replayed).toBe(replays);
    expect(backend.logLines()).toEqual(lines);
    expect(titles).toEqual(toasts);
    expect(audio.paused).toBe(paused);
  });
});

describe('queue edits', () => {
  async function startedAt(cursorID: string, list: Track[] = tracks, options: PlayerOptions = {}) {
    const made = makePlayer(options);
    await made.player.start(list, cursorID, { type: 'library' });
    made.states.length = 0;
    return made;
  }

  it.each([
    ['addToQueue appends', (p: Player) => p.addToQueue([E, A]), 'abcea', 1],
    ['addNextInQueue inserts after the current entry', (p: Player) => p.addNextInQueue([E, D]), 'abedc', 1],
    ['removeFromQueue(0) removes the next entry', (p: Player) => p.removeFromQueue(0), 'ab', 1],
    ['removeFromQueue past the end removes nothing', (p: Player) => p.removeFromQueue(5), 'abc', 1],
    ['clearQueue keeps the current entry and those before', (p: Player) => p.clearQueue(), 'ab', 1],
    ['setQueue replaces, cursor kept', (p: Player) => p.setQueue([A, B, C].reverse()), 'cba', 1],
  ])('%s', async (_, edit, expected, cursor) => {
    const { audio, player, states } = await startedAt('b', [A, B, C]);
    const playCalls = audio.playCalls;
    edit(player);
    expect(ids(player.getQueue())).toBe(expected);
    expect(player.getQueueCursor()).toBe(cursor);
    expect(states).toHaveLength(1);
    expect(audio.playCalls).toBe(playCalls);
  });

  it.each([
    ['clearQueue', (p: Player) => p.clearQueue()],
    ['removeFromQueue', (p: Player) => p.removeFromQueue(0)],
    ['addNextInQueue with nothing', (p: Player) => p.addNextInQueue([])],
  ])('%s without a cursor does nothing', (_, edit) => {
    const { player, states } = makePlayer();
    edit(player);
    expect(states).toHaveLength(0);
  });

  it('addNextInQueue without a cursor loads the first track without playing', () => {
    const { audio, player } = makePlayer();
    player.addNextInQueue([C, D]);
    expect(player.getQueueCursor()).toBe(0);
    expect(audio.src).toContain('c.flac');
    expect(audio.playCalls).toBe(0);
  });

  it('startFromQueue plays the entry at an index and ignores one that is not there', async () => {
    const { audio, player } = await startedAt('a');
    await player.startFromQueue(9);
    expect(player.getQueueCursor()).toBe(0);
    await player.startFromQueue(3);
    expect(player.getTrack()).toBe(D);
    expect(audio.src).toContain('d.flac');
  });
});

describe('shuffle', () => {
  async function shuffledAt(cursorID: string, list: Track[] = tracks) {
    const made = makePlayer();
    await made.player.start(list, cursorID, { type: 'library' });
    await made.player.toggleShuffle();
    return made;
  }

  it('on and off with no edits restores the order with the same track current, without a new source', async () => {
    const { audio, player } = await shuffledAt('c');
    const src = audio.src;
    expect(player.getQueueCursor()).toBe(0);
    expect(player.getTrack()).toBe(C);
    // the already played entries now follow the current one too
    expect(ids(player.getQueue()).split('').sort().join('')).toBe('abcde');
    await player.toggleShuffle();
    expect(ids(player.getQueue())).toBe('abcde');
    expect(player.getQueueCursor()).toBe(2);
    expect(audio.src).toBe(src);
    expect(backend.writes().map((c) => c.audio_shuffle)).toEqual([true, false]);
  });

  it('puts the current track first and the others, played ones included, after it', async () => {
    const { player } = await shuffledAt('c');
    // with every draw 0 the shuffle of [a b d e] is fixed
    expect(ids(player.getQueue())).toBe('cbdea');
  });

  // Each edit is made on the shuffled queue "cbdea" with "c" current.
  it.each([
    ['a track added at the end', (p: Player) => p.addToQueue([makeTrack({ id: 'x' })]), 'abcdex'],
    ['tracks added next', (p: Player) => p.addNextInQueue([makeTrack({ id: 'x' }), makeTrack({ id: 'y' })]), 'abcxyde'],
    ['the next entry removed', (p: Player) => p.removeFromQueue(0), 'acde'],
    ['the upcoming entries cleared', (p: Player) => p.clearQueue(), 'c'],
    ['a reorder of upcoming entries', (p: Player) => p.setQueue(moved(p.getQueue(), 3, 1)), 'abcde'],
    [
      'a replacement that drops one and adds one',
      (p: Player) => p.setQueue([...p.getQueue().slice(0, 4), makeTrack({ id: 'x' })]),
      'bcdex',
    ],
  ])('off after %s keeps the saved order with the current track current', async (_, edit, expected) => {
    const { audio, player } = await shuffledAt('c');
    const src = audio.src;
    edit(player);
    await player.toggleShuffle();
    expect(ids(player.getQueue())).toBe(expected);
    expect(player.getTrack()).toBe(C);
    expect(audio.src).toBe(src);
  });

  it('off with the current track queued twice keeps the cursor on the playing occurrence', async () => {
    const { player } = await shuffledAt('b', [A, B, C, A, D]);
    // shuffled: b c a d a, where the first "a" shown is the second one of the list
    expect(ids(player.getQueue())).toBe('bcada');
    await player.startFromQueue(2);
    await player.toggleShuffle();
    expect(ids(player.getQueue())).toBe('abcad');
    expect(player.getQueueCursor()).toBe(3);
  });

  it('turned on with no queue only sets the flag; a later start shuffles', async () => {
    const { player } = makePlayer();
    await player.toggleShuffle();
    expect(player.getShuffle()).toBe(true);
    expect(player.getQueueCursor()).toBeNull();
    player.addToQueue([A, B]);
    await player.toggleShuffle();
    expect(ids(player.getQueue())).toBe('ab');
    expect(player.getQueueCursor()).toBe(0);
  });

  it('after stop, tracks added while shuffled are all that comes back', async () => {
    const { player } = await shuffledAt('c');
    player.stop();
    player.addToQueue([D, E]);
    await player.toggleShuffle();
    expect(ids(player.getQueue())).toBe('de');
    expect(player.getTrack()).toBe(D);
  });
});

function moved<T>(list: T[], from: number, to: number): T[] {
  const copy = [...list];
  const [item] = copy.splice(from, 1);
  copy.splice(to, 0, item!);
  return copy;
}

describe('repeat', () => {
  it('steps None, All, One, None and saves each step', async () => {
    const { player, states } = makePlayer();
    for (let i = 0; i < 3; i++) await player.toggleRepeat();
    expect(states.map((s) => (s as { repeat: Repeat }).repeat)).toEqual(['All', 'One', 'None']);
    expect(backend.writes().map((c) => c.audio_repeat)).toEqual(['All', 'One', 'None']);
  });
});

describe('volume, mute and rate', () => {
  it('writes the volume once, 500 ms after the last of a burst, keeping other keys', async () => {
    vi.useFakeTimers();
    const { audio, player } = makePlayer();
    for (let i = 1; i <= 10; i++) {
      player.setVolume(i / 20);
      await vi.advanceTimersByTimeAsync(40);
    }
    expect(audio.volume).toBe(0.5);
    const shuffled = player.toggleShuffle();
    await vi.advanceTimersByTimeAsync(459);
    expect(backend.writes().filter((c) => c.audio_volume !== 1)).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await shuffled;
    await vi.waitFor(() => expect(backend.writes()).toHaveLength(2));
    expect(backend.stored()).toMatchObject({ audio_volume: 0.5, audio_shuffle: true });
  });

  it.each([
    [1.5, 1],
    [-0.2, 0],
    [Number.NaN, 1],
  ])('keeps the volume %s within the element range as %s', (given, kept) => {
    const { audio, player } = makePlayer({ volume: given });
    expect(audio.volume).toBe(kept);
    player.setVolume(given);
    expect(audio.volume).toBe(kept);
  });

  it('saves mute at once, and unmute even when not muted', async () => {
    const { audio, player } = makePlayer({ muted: true });
    expect(player.getState().muted).toBe(true);
    await player.toggleMute();
    await player.unmute();
    expect(audio.muted).toBe(false);
    expect(backend.writes().map((c) => c.audio_muted)).toEqual([false, false]);
  });

  it.each([
    [0.5, 0.5, 0.5],
    [5, 5, 5],
    [1.25, 1.25, 1.25],
    [0.49, 1, null],
    [5.01, 1, null],
    [Number.NaN, 1, null],
    [Number.POSITIVE_INFINITY, 1, null],
  ])('setPlaybackRate(%s) sets the rate %s and saves %s', async (rate, applied, saved) => {
    const { audio, player } = makePlayer({ playbackRate: 2 });
    await player.setPlaybackRate(rate);
    expect(audio.playbackRate).toBe(applied);
    expect(audio.defaultPlaybackRate).toBe(applied);
    expect(player.getPlaybackRate()).toBe(applied);
    expect(backend.writes().map((c) => c.audio_playback_rate)).toEqual([saved]);
  });

  it.each([
    [2, 2],
    [Number.POSITIVE_INFINITY, 1],
    [Number.NaN, 1],
    [40, 1],
  ])('starts with the rate %s as %s on both element rates', (given, kept) => {
    const { audio } = makePlayer({ playbackRate: given });
    expect([audio.playbackRate, audio.defaultPlaybackRate]).toEqual([kept, kept]);
  });
});

describe('snapshots', () => {
  it('returns the same record until something changes', async () => {
    const { audio, player } = makePlayer();
    const first = player.getState();
    expect(player.getState()).toBe(first);
    audio.fire('volumechange');
    const second = player.getState();
    expect(second).not.toBe(first);
    await player.start([A], undefined, { type: 'library' });
    expect(player.getState().queue).not.toBe(second.queue);
    expect(player.getState().isPaused).toBe(false);
  });
});

describe('Media Session', () => {
  function fakeSession() {
    const handlers: Record<string, () => void> = {};
    return {
      handlers,
      playbackState: 'none',
      metadata: null as unknown,
      setActionHandler(action: string, handler: () => void) {
        handlers[action] = handler;
      },
    };
  }

  beforeEach(() => {
    vi.stubGlobal(
      'MediaMetadata',
      class {
        constructor(readonly init: unknown) {}
      },
    );
  });
  afterEach(() => vi.unstubAllGlobals());

  it('reports the play action without a source as a danger toast text', async () => {
    const session = fakeSession();
    new Player({}, { audio: new FakeAudio(), mediaSession: session as unknown as MediaSession });
    session.handlers.play!();
    await vi.waitFor(() => expect(backend.logLines()).toEqual([{ level: 5, message: NO_SOURCE_ERROR }]));
  });

  it('follows play and pause, and a late cover answer never overwrites a newer track', async () => {
    const answers = new Map<string, (cover: string | null) => void>();
    backend.answer('plugin:cover|get_cover', (args) => new Promise((resolve) => answers.set(args.path as string, resolve)));
    const session = fakeSession();
    const audio = new FakeAudio();
    const player = new Player({}, { audio, mediaSession: session as unknown as MediaSession });
    await player.start([makeTrack({ id: '1', path: '/m/1.mp3', title: 'One', artists: ['X', 'Y'], album: 'Al' }), B], '1', {
      type: 'library',
    });
    expect(session.playbackState).toBe('playing');
    audio.fire('loadstart');
    await vi.waitFor(() => expect(answers.has('/m/1.mp3')).toBe(true));
    await player.next();
    audio.fire('loadstart');
    await vi.waitFor(() => expect(answers.has(B.path)).toBe(true));
    answers.get(B.path)!('data:image/png;base64,AA');
    await vi.waitFor(() => expect(session.metadata).not.toBeNull());
    answers.get('/m/1.mp3')!(null);
    await new Promise((r) => setTimeout(r, 10));
    expect((session.metadata as { init: unknown }).init).toEqual({
      title: B.title,
      artist: B.artists.join(', '),
      album: B.album,
      artwork: [{ src: 'data:image/png;base64,AA' }],
    });
    session.handlers.pause!();
    expect(session.playbackState).toBe('paused');
  });
});
