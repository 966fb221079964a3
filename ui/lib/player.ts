// The page's one player: a single audio element, the play queue with its cursor and origin, and the
// playback settings kept in step with the back end's settings record.
import { convertFileSrc } from '../shell/core';
import type { Config, Repeat, Track } from '../types/backend';
import ConfigBridge from './ConfigBridge';
import { getCover } from './cover';
import { logAndNotify } from './toast';

export type QueueOrigin =
  | { type: 'library' }
  | { type: 'playlist'; playlistID: string }
  | { type: 'artist'; artistID: string }
  | { type: 'compilations' }
  | { type: 'file_associations' };

export type PlayerState = {
  readonly queue: readonly Track[];
  readonly queueCursor: number | null;
  readonly queueOrigin: QueueOrigin | null;
  readonly repeat: Repeat;
  readonly shuffle: boolean;
  readonly volume: number;
  readonly muted: boolean;
  readonly isPaused: boolean;
};

export type PlayerOptions = {
  volume?: number;
  playbackRate?: number;
  muted?: boolean;
  repeat?: Repeat;
  shuffle?: boolean;
};

/** What the player needs of the audio element; the real one in the page, a fake one in tests. */
export type PlayerAudio = Pick<
  HTMLAudioElement,
  | 'src'
  | 'volume'
  | 'muted'
  | 'paused'
  | 'currentTime'
  | 'playbackRate'
  | 'defaultPlaybackRate'
  | 'error'
  | 'play'
  | 'pause'
  | 'addEventListener'
>;

export type PlayerEvents = {
  play: undefined;
  pause: undefined;
  ended: undefined;
  error: MediaError;
  timeupdate: number;
  loadstart: undefined;
  trackChange: Track;
  stateChange: PlayerState;
  stop: undefined;
};

type Listener<T> = (arg: T) => void;

export type PlayerDependencies = {
  audio?: PlayerAudio;
  /** The Media Session of the page; null for none. Defaults to `navigator.mediaSession` when present. */
  mediaSession?: MediaSession | null;
  /** A uniform random number in [0, 1). */
  random?: () => number;
};

export const NO_SOURCE_ERROR = 'Trying to play a track but no audio.src is defined';
export const VOLUME_SAVE_DELAY = 500;
export const MIN_PLAYBACK_RATE = 0.5;
export const MAX_PLAYBACK_RATE = 5;
/** From this many seconds into a track, Previous restarts it instead of going back. */
export const PREVIOUS_RESTART_THRESHOLD = 5;

/**
 * A copy of `list` with the entry at `index` first and every other entry after it in random order
 * (Fisher-Yates); the input is not changed.
 */
export function shuffleKeepingCurrent<T>(list: readonly T[], index: number, random: () => number = Math.random): T[] {
  const rest = [...list];
  const [current] = rest.splice(index, 1);
  for (let i = rest.length; i > 1; i--) {
    const j = Math.floor(random() * i);
    [rest[i - 1], rest[j]] = [rest[j]!, rest[i - 1]!];
  }
  return current === undefined ? rest : [current, ...rest];
}

/**
 * Where the audio element fetches a track: the stream server when it runs (its URL is read anew at every
 * call), else the asset origin's URL of the file.
 */
export function trackSource(track: Track): string {
  const streamServer = window.__PELLORY_STREAM_SERVER_URL;
  if (streamServer === undefined || streamServer === null) return convertFileSrc(track.path);
  return `${streamServer}/stream?track_id=${encodeURIComponent(track.id)}`;
}

// Settings that the audio element would refuse (it throws on a non-finite rate or a volume outside
// 0..1) must never stop the page from starting.
function usableVolume(volume: number | undefined): number {
  if (typeof volume !== 'number' || !Number.isFinite(volume)) return 1;
  return Math.min(1, Math.max(0, volume));
}

function isUsableRate(rate: unknown): rate is number {
  return typeof rate === 'number' && !Number.isNaN(rate) && rate >= MIN_PLAYBACK_RATE && rate <= MAX_PLAYBACK_RATE;
}

function usableRepeat(repeat: unknown): Repeat {
  return repeat === 'All' || repeat === 'One' ? repeat : 'None';
}

function identity(length: number): number[] {
  return Array.from({ length }, (_, i) => i);
}

export class Player {
  readonly audio: PlayerAudio;
  private queue: Track[] = [];
  /** The unshuffled order; kept only while shuffle is on. */
  private oldQueue: Track[] = [];
  /**
   * While shuffle is on: `queue[i]` is `oldQueue[order[i]]`. Every queue edit keeps both lists in step
   * through it, so turning shuffle off always finds the current entry in the saved order.
   */
  private order: number[] = [];
  private queueCursor: number | null = null;
  private queueOrigin: QueueOrigin | null = null;
  private repeat: Repeat;
  private shuffle: boolean;
  private state: PlayerState | null = null;
  private readonly listeners = new Map<keyof PlayerEvents, Listener<never>[]>();
  private readonly random: () => number;
  private readonly mediaSession: MediaSession | null;
  /** Counts new sources and pauses: a play request made before one of them was superseded by it. */
  private playGeneration = 0;
  /** Counts Media Session syncs: only the latest one may set the metadata. */
  private mediaSessionSync = 0;
  private volumeSaveTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(options: PlayerOptions = {}, deps: PlayerDependencies = {}) {
    this.audio = deps.audio ?? new Audio();
    this.random = deps.random ?? Math.random;
    this.mediaSession =
      deps.mediaSession !== undefined
        ? deps.mediaSession
        : typeof navigator !== 'undefined' && 'mediaSession' in navigator
          ? navigator.mediaSession
          : null;

    this.repeat = usableRepeat(options.repeat ?? 'None');
    this.shuffle = options.shuffle ?? false;
    const rate = isUsableRate(options.playbackRate) ? options.playbackRate : 1;
    this.audio.volume = usableVolume(options.volume ?? 1);
    this.audio.muted = options.muted ?? false;
    this.audio.defaultPlaybackRate = rate;
    this.audio.playbackRate = rate;

    this.setupAudioListeners();
    this.setupMediaSession();
  }

  // ---- events -----------------------------------------------------------------------------------

  on<E extends keyof PlayerEvents>(event: E, listener: Listener<PlayerEvents[E]>): void {
    const list = this.listeners.get(event) ?? [];
    list.push(listener);
    this.listeners.set(event, list);
  }

  off<E extends keyof PlayerEvents>(event: E, listener: Listener<PlayerEvents[E]>): void {
    const list = this.listeners.get(event);
    if (!list) return;
    const at = list.indexOf(listener);
    if (at !== -1) list.splice(at, 1);
  }

  emit<E extends keyof PlayerEvents>(event: E, ...[arg]: PlayerEvents[E] extends undefined ? [] : [PlayerEvents[E]]): void {
    // a copy: a listener may remove itself or others while the event is delivered
    for (const listener of [...(this.listeners.get(event) ?? [])]) {
      (listener as Listener<PlayerEvents[E]>)(arg as PlayerEvents[E]);
    }
  }

  // ---- playback ---------------------------------------------------------------------------------

  async play(): Promise<void> {
    if (!this.audio.src) throw new Error(NO_SOURCE_ERROR);
    const generation = this.playGeneration;
    try {
      await this.audio.play();
    } catch (err) {
      // a new source or a pause while the request was pending is not a failure to play
      if (generation !== this.playGeneration) return;
      throw err;
    }
  }

  pause(): void {
    this.playGeneration++;
    this.audio.pause();
  }

  async playPause(): Promise<void> {
    try {
      if (this.audio.paused && this.queue.length > 0) await this.play();
      else this.pause();
    } catch (err) {
      logAndNotify(err);
    }
  }

  stop(): void {
    this.pause();
    this.queue = [];
    this.oldQueue = [];
    this.order = [];
    this.queueCursor = null;
    this.queueOrigin = null;
    this.emit('stop');
    this.emitStateChange();
  }

  async next(): Promise<void> {
    const cursor = this.queueCursor;
    if (cursor === null) return;
    let target: number;
    if (this.repeat === 'One') target = cursor;
    else if (this.repeat === 'All' && cursor === this.queue.length - 1) target = 0;
    else target = cursor + 1;
    await this.moveTo(target);
  }

  async previous(): Promise<void> {
    const cursor = this.queueCursor;
    if (cursor === null) return;
    const target = this.audio.currentTime >= PREVIOUS_RESTART_THRESHOLD ? cursor : cursor - 1;
    await this.moveTo(target);
  }

  private async moveTo(target: number): Promise<void> {
    const track = this.queue[target];
    if (track === undefined) {
      this.stop();
      return;
    }
    this.queueCursor = target;
    await this.setTrack(track);
    await this.play();
  }

  /** Starts a new queue from `tracks`, at the first track with `trackID` (the first track when none). */
  async start(tracks: readonly Track[], trackID: string | null | undefined, origin: QueueOrigin): Promise<void> {
    if (tracks.length === 0) return;
    const chosenID = trackID ?? tracks[0]!.id;
    const index = tracks.findIndex((track) => track.id === chosenID);
    if (index === -1) return;

    this.oldQueue = [...tracks];
    if (this.shuffle) {
      this.order = shuffleKeepingCurrent(identity(tracks.length), index, this.random);
      this.queue = this.order.map((i) => tracks[i]!);
      this.queueCursor = 0;
    } else {
      this.order = [];
      this.queue = [...tracks];
      this.queueCursor = index;
    }
    this.queueOrigin = origin;

    await this.setTrack(this.queue[this.queueCursor]!);
    try {
      await this.play();
    } catch (err) {
      logAndNotify(err);
    }
  }

  /** Plays the queue entry at `index`; nothing when there is none. */
  async startFromQueue(index: number): Promise<void> {
    const track = this.queue[index];
    // a negative, fractional or too large index finds no entry
    if (track === undefined) return;
    this.queueCursor = index;
    await this.setTrack(track);
    await this.play();
  }

  // ---- queue edits ------------------------------------------------------------------------------

  addToQueue(tracks: readonly Track[]): void {
    this.queue = [...this.queue, ...tracks];
    if (this.shuffle) {
      const base = this.oldQueue.length;
      this.oldQueue = [...this.oldQueue, ...tracks];
      this.order = [...this.order, ...tracks.map((_, i) => base + i)];
    }
    if (this.queueCursor === null && tracks.length > 0) {
      this.queueCursor = 0;
      void this.setTrack(this.queue[0]!);
      return;
    }
    this.emitStateChange();
  }

  addNextInQueue(tracks: readonly Track[]): void {
    const cursor = this.queueCursor;
    if (cursor === null) {
      if (tracks.length === 0) return;
      this.queue = [...tracks];
      this.oldQueue = [...tracks];
      this.order = identity(tracks.length);
      this.queueCursor = 0;
      void this.setTrack(this.queue[0]!);
      return;
    }
    this.queue.splice(cursor + 1, 0, ...tracks);
    if (this.shuffle) {
      // in the saved order too, the new tracks follow the current one
      const at = this.order[cursor]! + 1;
      this.oldQueue.splice(at, 0, ...tracks);
      const shifted = this.order.map((i) => (i >= at ? i + tracks.length : i));
      shifted.splice(cursor + 1, 0, ...tracks.map((_, i) => at + i));
      this.order = shifted;
    }
    this.emitStateChange();
  }

  /** Removes the k-th upcoming entry (0: the one right after the current track). */
  removeFromQueue(k: number): void {
    const cursor = this.queueCursor;
    if (cursor === null) return;
    const at = cursor + k + 1;
    if (Number.isInteger(k) && k >= 0 && at < this.queue.length) {
      this.queue.splice(at, 1);
      if (this.shuffle) this.dropFromSavedOrder([this.order.splice(at, 1)[0]!]);
    }
    this.emitStateChange();
  }

  /** Drops every upcoming entry; the current one and those before it stay. */
  clearQueue(): void {
    const cursor = this.queueCursor;
    if (cursor === null) return;
    this.queue = this.queue.slice(0, cursor + 1);
    if (this.shuffle) this.dropFromSavedOrder(this.order.splice(cursor + 1));
    this.emitStateChange();
  }

  /** Replaces the queue; the cursor keeps its number (the caller keeps the current entry in place). */
  setQueue(tracks: readonly Track[]): void {
    const previous = this.queue;
    this.queue = [...tracks];
    if (this.shuffle) this.reconcileSavedOrder(previous);
    if (this.queueCursor !== null && this.queueCursor >= this.queue.length) {
      this.queueCursor = this.queue.length > 0 ? this.queue.length - 1 : null;
    }
    this.emitStateChange();
  }

  private dropFromSavedOrder(savedIndexes: number[]): void {
    const dropped = new Set(savedIndexes);
    const remap: number[] = [];
    const kept: Track[] = [];
    this.oldQueue.forEach((track, i) => {
      remap[i] = kept.length;
      if (!dropped.has(i)) kept.push(track);
    });
    this.oldQueue = kept;
    this.order = this.order.map((i) => remap[i]!);
  }

  /**
   * After the queue was replaced while shuffled: each entry keeps its saved place when it was in the
   * queue before (matched by position first, then by id), entries no longer in the queue leave the
   * saved order, and new entries join it at the end.
   */
  private reconcileSavedOrder(previous: readonly Track[]): void {
    const unused = new Map<string, number[]>();
    previous.forEach((track, i) => {
      const list = unused.get(track.id) ?? [];
      list.push(i);
      unused.set(track.id, list);
    });
    const take = (id: string, preferred: number): number | undefined => {
      const list = unused.get(id);
      if (!list || list.length === 0) return undefined;
      const at = list.indexOf(preferred);
      return list.splice(at === -1 ? 0 : at, 1)[0];
    };
    const savedOf = this.queue.map((track, i) => {
      const p = take(track.id, i);
      return p === undefined ? undefined : this.order[p];
    });

    const stillQueued = new Set(savedOf);
    const remap = new Map<number, number>();
    const saved: Track[] = [];
    this.oldQueue.forEach((track, i) => {
      if (!stillQueued.has(i)) return;
      remap.set(i, saved.length);
      saved.push(track);
    });
    this.order = savedOf.map((s, at) => {
      if (s !== undefined) return remap.get(s)!;
      saved.push(this.queue[at]!);
      return saved.length - 1;
    });
    this.oldQueue = saved;
  }

  getQueue(): Track[] {
    return [...this.queue];
  }

  getQueueCursor(): number | null {
    return this.queueCursor;
  }

  getQueueOrigin(): QueueOrigin | null {
    return this.queueOrigin;
  }

  // ---- repeat and shuffle -----------------------------------------------------------------------

  async toggleShuffle(): Promise<void> {
    const shuffle = !this.shuffle;
    const cursor = this.queueCursor;
    if (cursor === null) {
      this.oldQueue = [...this.queue];
      this.order = identity(this.queue.length);
    } else if (shuffle) {
      this.oldQueue = [...this.queue];
      this.order = shuffleKeepingCurrent(identity(this.queue.length), cursor, this.random);
      this.queue = this.order.map((i) => this.oldQueue[i]!);
      this.queueCursor = 0;
    } else {
      // the saved order holds exactly the queue's entries, so the current entry is always found
      this.queueCursor = this.order[cursor] ?? 0;
      this.queue = [...this.oldQueue];
      this.order = [];
    }
    this.shuffle = shuffle;
    this.emitStateChange();
    await ConfigBridge.set('audio_shuffle', shuffle);
  }

  async toggleRepeat(): Promise<void> {
    const steps: Record<string, Repeat> = { None: 'All', All: 'One', One: 'None' };
    this.repeat = steps[this.repeat] ?? 'None';
    this.emitStateChange();
    await ConfigBridge.set('audio_repeat', this.repeat);
  }

  getShuffle(): boolean {
    return this.shuffle;
  }

  getRepeat(): Repeat {
    return this.repeat;
  }

  // ---- the current track ------------------------------------------------------------------------

  /** Loads a track into the element without playing it. */
  async setTrack(track: Track): Promise<void> {
    this.playGeneration++;
    this.audio.src = trackSource(track);
    this.emit('trackChange', track);
    this.emitStateChange();
  }

  getTrack(): Track | null {
    if (this.queueCursor === null) return null;
    return this.queue[this.queueCursor] ?? null;
  }

  setCurrentTime(seconds: number): void {
    if (!Number.isFinite(seconds)) return;
    this.audio.currentTime = Math.max(0, seconds);
  }

  getCurrentTime(): number {
    return this.audio.currentTime;
  }

  // ---- volume, mute and rate --------------------------------------------------------------------

  setVolume(volume: number): void {
    const value = usableVolume(volume);
    this.audio.volume = value;
    this.emitStateChange();
    this.saveVolumeDebounced(value);
  }

  /** Writes `audio_volume` once, 500 ms after the last of a burst of changes. */
  private saveVolumeDebounced(volume: number): void {
    if (this.volumeSaveTimer !== null) clearTimeout(this.volumeSaveTimer);
    this.volumeSaveTimer = setTimeout(() => {
      this.volumeSaveTimer = null;
      void ConfigBridge.set('audio_volume', volume);
    }, VOLUME_SAVE_DELAY);
  }

  getVolume(): number {
    return this.audio.volume;
  }

  async toggleMute(): Promise<void> {
    this.audio.muted = !this.audio.muted;
    this.emitStateChange();
    await ConfigBridge.set('audio_muted', this.audio.muted);
  }

  async unmute(): Promise<void> {
    this.audio.muted = false;
    this.emitStateChange();
    await ConfigBridge.set('audio_muted', false);
  }

  isMuted(): boolean {
    return this.audio.muted;
  }

  isPaused(): boolean {
    return this.audio.paused;
  }

  /** A rate from 0.5 to 5 is kept; anything else (not-a-number included) resets to 1 and clears the setting. */
  async setPlaybackRate(rate: number): Promise<void> {
    const usable = isUsableRate(rate);
    const value = usable ? rate : 1;
    this.audio.playbackRate = value;
    this.audio.defaultPlaybackRate = value;
    this.emitStateChange();
    await ConfigBridge.set('audio_playback_rate', usable ? rate : null);
  }

  getPlaybackRate(): number {
    return this.audio.playbackRate;
  }

  // ---- snapshots --------------------------------------------------------------------------------

  getState(): PlayerState {
    if (this.state === null) {
      this.state = Object.freeze({
        queue: Object.freeze([...this.queue]),
        queueCursor: this.queueCursor,
        queueOrigin: this.queueOrigin,
        repeat: this.repeat,
        shuffle: this.shuffle,
        volume: this.audio.volume,
        muted: this.audio.muted,
        isPaused: this.audio.paused,
      });
    }
    return this.state;
  }

  emitStateChange(): void {
    this.state = null;
    this.emit('stateChange', this.getState());
  }

  // ---- the element and the Media Session --------------------------------------------------------

  setupAudioListeners(): void {
    const audio = this.audio;
    audio.addEventListener('play', () => {
      this.emit('play');
      this.emitStateChange();
    });
    audio.addEventListener('pause', () => {
      this.emit('pause');
      this.emitStateChange();
    });
    audio.addEventListener('ended', () => {
      this.emit('ended');
      this.next().catch(() => {
        // the automatic step has no one to report to; a media error is shown by its own event
      });
    });
    audio.addEventListener('error', () => {
      if (audio.error) this.emit('error', audio.error);
    });
    audio.addEventListener('timeupdate', () => this.emit('timeupdate', audio.currentTime));
    audio.addEventListener('loadstart', () => this.emit('loadstart'));
    audio.addEventListener('volumechange', () => this.emitStateChange());
  }

  setupMediaSession(): void {
    const session = this.mediaSession;
    if (!session) return;
    this.audio.addEventListener('play', () => {
      session.playbackState = 'playing';
    });
    this.audio.addEventListener('pause', () => {
      session.playbackState = 'paused';
    });
    this.audio.addEventListener('loadstart', () => void this.syncMediaSession());

    const reported = (action: () => Promise<void>) => () => {
      action().catch((err) => logAndNotify(err));
    };
    session.setActionHandler(
      'play',
      reported(() => this.play()),
    );
    session.setActionHandler('pause', () => this.pause());
    session.setActionHandler(
      'previoustrack',
      reported(() => this.previous()),
    );
    session.setActionHandler(
      'nexttrack',
      reported(() => this.next()),
    );
  }

  async syncMediaSession(): Promise<void> {
    const session = this.mediaSession;
    if (!session || typeof MediaMetadata === 'undefined') return;
    const track = this.getTrack();
    if (!track) return;
    const sync = ++this.mediaSessionSync;
    let cover: string | null = null;
    try {
      cover = await getCover(track.path);
    } catch {
      // a track without a findable cover still gets its metadata
    }
    // a later track's sync has started meanwhile: its metadata wins, whichever lookup ends first
    if (sync !== this.mediaSessionSync) return;
    session.metadata = new MediaMetadata({
      title: track.title,
      artist: track.artists.join(', '),
      album: track.album,
      artwork: cover ? [{ src: cover }] : [],
    });
  }
}

/** The settings the single player starts from: the record injected before the page loaded. */
export function playerOptionsFromConfig(get: <K extends keyof Config>(key: K) => Config[K]): PlayerOptions {
  return {
    volume: get('audio_volume'),
    playbackRate: get('audio_playback_rate') ?? 1,
    muted: get('audio_muted'),
    repeat: get('audio_repeat'),
    shuffle: get('audio_shuffle'),
  };
}

/** The page's one player, created while the page's script loads. */
export const player = new Player(playerOptionsFromConfig(ConfigBridge.getInitial));

window.__PELLORY_PLAYER = player;

export default player;
