// The page's one player: the play queue (playQueue.ts) and the audio element (audioDriver.ts) kept in
// step, their events for the interface, the Media Session, and the playback settings kept in step with
// the back end's settings record.
import type { Config, Repeat, Track } from '../types/backend';
import { AudioDriver, type PlayerAudio } from './audioDriver';
import ConfigBridge from './ConfigBridge';
import { getCover } from './cover';
import { PlayQueue, type QueueOrigin } from './playQueue';
import { logAndNotify } from './toast';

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

export const VOLUME_SAVE_DELAY = 500;
/** From this many seconds into a track, Previous restarts it instead of going back. */
export const PREVIOUS_RESTART_THRESHOLD = 5;

export class Player {
  private readonly driver: AudioDriver;
  private readonly queue: PlayQueue;
  private state: PlayerState | null = null;
  private readonly listeners = new Map<keyof PlayerEvents, Listener<never>[]>();
  private readonly mediaSession: MediaSession | null;
  /** Counts Media Session syncs: only the latest one may set the metadata. */
  private mediaSessionSync = 0;
  private volumeSaveTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(options: PlayerOptions = {}, deps: PlayerDependencies = {}) {
    // a playback that stood still and did not start again is reported as a refused play would be
    this.driver = new AudioDriver(deps.audio ?? new Audio(), options, (failure) => logAndNotify(failure, null, true));
    this.queue = new PlayQueue(options.shuffle ?? false, options.repeat ?? 'None', deps.random ?? Math.random);
    this.mediaSession =
      deps.mediaSession !== undefined
        ? deps.mediaSession
        : typeof navigator !== 'undefined' && 'mediaSession' in navigator
          ? navigator.mediaSession
          : null;

    this.setupAudioListeners();
    this.setupMediaSession();
  }

  /** The audio element the player drives. */
  get audio(): PlayerAudio {
    return this.driver.audio;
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
    await this.driver.play();
  }

  pause(): void {
    this.driver.pause();
  }

  async playPause(): Promise<void> {
    try {
      if (this.driver.isPaused() && !this.queue.isEmpty()) await this.play();
      else this.pause();
    } catch (err) {
      logAndNotify(err);
    }
  }

  stop(): void {
    this.pause();
    this.queue.clear();
    this.emit('stop');
    this.emitStateChange();
  }

  async next(): Promise<void> {
    const target = this.queue.nextIndex();
    if (target === null) return;
    await this.moveTo(target);
  }

  async previous(): Promise<void> {
    const target = this.queue.previousIndex(this.driver.currentTime() >= PREVIOUS_RESTART_THRESHOLD);
    if (target === null) return;
    await this.moveTo(target);
  }

  private async moveTo(target: number): Promise<void> {
    const track = this.queue.moveTo(target);
    if (track === undefined) {
      this.stop();
      return;
    }
    await this.setTrack(track);
    await this.play();
  }

  /** Starts a new queue from `tracks`, at the first track with `trackID` (the first track when none). */
  async start(tracks: readonly Track[], trackID: string | null | undefined, origin: QueueOrigin): Promise<void> {
    const track = this.queue.start(tracks, trackID, origin);
    if (track === null) return;
    await this.setTrack(track);
    try {
      await this.play();
    } catch (err) {
      logAndNotify(err);
    }
  }

  /** Plays the queue entry at `index`; nothing when there is none. */
  async startFromQueue(index: number): Promise<void> {
    const track = this.queue.moveTo(index);
    if (track === undefined) return;
    await this.setTrack(track);
    await this.play();
  }

  // ---- queue edits ------------------------------------------------------------------------------

  addToQueue(tracks: readonly Track[]): void {
    const load = this.queue.add(tracks);
    if (load !== null) {
      void this.setTrack(load);
      return;
    }
    this.emitStateChange();
  }

  addNextInQueue(tracks: readonly Track[]): void {
    const { changed, load } = this.queue.addNext(tracks);
    if (!changed) return;
    if (load !== null) {
      void this.setTrack(load);
      return;
    }
    this.emitStateChange();
  }

  /** Removes the k-th upcoming entry (0: the one right after the current track). */
  removeFromQueue(k: number): void {
    if (this.queue.getCursor() === null) return;
    this.queue.removeUpcoming(k);
    this.emitStateChange();
  }

  /** Drops every upcoming entry; the current one and those before it stay. */
  clearQueue(): void {
    if (this.queue.getCursor() === null) return;
    this.queue.clearUpcoming();
    this.emitStateChange();
  }

  /** Replaces the queue; the cursor keeps its number (the caller keeps the current entry in place). */
  setQueue(tracks: readonly Track[]): void {
    this.queue.replace(tracks);
    this.emitStateChange();
  }

  getQueue(): Track[] {
    return [...this.queue.tracks()];
  }

  getQueueCursor(): number | null {
    return this.queue.getCursor();
  }

  getQueueOrigin(): QueueOrigin | null {
    return this.queue.getOrigin();
  }

  // ---- repeat and shuffle -----------------------------------------------------------------------

  async toggleShuffle(): Promise<void> {
    const shuffle = this.queue.toggleShuffle();
    this.emitStateChange();
    await ConfigBridge.set('audio_shuffle', shuffle);
  }

  async toggleRepeat(): Promise<void> {
    const repeat = this.queue.stepRepeat();
    this.emitStateChange();
    await ConfigBridge.set('audio_repeat', repeat);
  }

  getShuffle(): boolean {
    return this.queue.getShuffle();
  }

  getRepeat(): Repeat {
    return this.queue.getRepeat();
  }

  // ---- the current track ------------------------------------------------------------------------

  /** Loads a track into the element without playing it. */
  async setTrack(track: Track): Promise<void> {
    this.driver.load(track);
    this.emit('trackChange', track);
    this.emitStateChange();
  }

  getTrack(): Track | null {
    return this.queue.current();
  }

  setCurrentTime(seconds: number): void {
    this.driver.seek(seconds);
  }

  getCurrentTime(): number {
    return this.driver.currentTime();
  }

  // ---- volume, mute and rate --------------------------------------------------------------------

  setVolume(volume: number): void {
    const value = this.driver.setVolume(volume);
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
    return this.driver.volume();
  }

  async toggleMute(): Promise<void> {
    this.driver.setMuted(!this.driver.isMuted());
    this.emitStateChange();
    await ConfigBridge.set('audio_muted', this.driver.isMuted());
  }

  async unmute(): Promise<void> {
    this.driver.setMuted(false);
    this.emitStateChange();
    await ConfigBridge.set('audio_muted', false);
  }

  isMuted(): boolean {
    return this.driver.isMuted();
  }

  isPaused(): boolean {
    return this.driver.isPaused();
  }

  /** A rate from 0.5 to 5 is kept; anything else (not-a-number included) resets to 1 and clears the setting. */
  async setPlaybackRate(rate: number): Promise<void> {
    const usable = this.driver.setRate(rate);
    this.emitStateChange();
    await ConfigBridge.set('audio_playback_rate', usable ? rate : null);
  }

  getPlaybackRate(): number {
    return this.driver.rate();
  }

  // ---- snapshots --------------------------------------------------------------------------------

  getState(): PlayerState {
    if (this.state === null) {
      this.state = Object.freeze({
        queue: Object.freeze([...this.queue.tracks()]),
        queueCursor: this.queue.getCursor(),
        queueOrigin: this.queue.getOrigin(),
        repeat: this.queue.getRepeat(),
        shuffle: this.queue.getShuffle(),
        volume: this.driver.volume(),
        muted: this.driver.isMuted(),
        isPaused: this.driver.isPaused(),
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
