// The audio element's driver: which URL it loads for a track, play requests that a newer source, a
// pause or a failed load supersedes, and the volume, mute and rate values the element accepts.
import { convertFileSrc } from '../shell/core';
import type { Track } from '../types/backend';
import * as logger from './logger';

/** What the player needs of the audio element; the real one in the page, a fake one in tests. */
export type PlayerAudio = Pick<
  HTMLAudioElement,
  | 'src'
  | 'readyState'
  | 'buffered'
  | 'duration'
  | 'volume'
  | 'muted'
  | 'paused'
  | 'currentTime'
  | 'seeking'
  | 'playbackRate'
  | 'defaultPlaybackRate'
  | 'error'
  | 'play'
  | 'pause'
  | 'addEventListener'
>;

export const NO_SOURCE_ERROR = 'Trying to play a track but no audio.src is defined';
export const MIN_PLAYBACK_RATE = 0.5;
export const MAX_PLAYBACK_RATE = 5;
/** How long the element may wait for data it already holds before it is asked to play again. */
export const STALL_RETRY_DELAY = 1000;
/** How many times a playback standing still is asked to play again before its failure is reported. */
export const STALL_RETRIES = 3;
export const STALL_WARNING = 'Playback stood still with the track loaded to its end: playing it again';
export const STALL_FAILURE = 'Playback stood still with the track loaded to its end and did not start again';
// HTMLMediaElement.HAVE_FUTURE_DATA: data for the current position and a little beyond it.
const HAVE_FUTURE_DATA = 3;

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
export function usableVolume(volume: number | undefined): number {
  if (typeof volume !== 'number' || !Number.isFinite(volume)) return 1;
  return Math.min(1, Math.max(0, volume));
}

export function isUsableRate(rate: unknown): rate is number {
  return typeof rate === 'number' && !Number.isNaN(rate) && rate >= MIN_PLAYBACK_RATE && rate <= MAX_PLAYBACK_RATE;
}

export type AudioSettings = { volume?: number; playbackRate?: number; muted?: boolean };

/** True when the element holds the track from `currentTime` to its end. */
function loadedToEnd(audio: PlayerAudio): boolean {
  const { buffered, currentTime, duration } = audio;
  if (!Number.isFinite(duration)) return false;
  for (let i = 0; i < buffered.length; i++) {
    if (buffered.start(i) <= currentTime && buffered.end(i) >= duration) return true;
  }
  return false;
}

export class AudioDriver {
  readonly audio: PlayerAudio;
  /** Counts new sources and pauses: a play request made before one of them was superseded by it. */
  private playGeneration = 0;
  /** Counts new sources: a stall watch belongs to the track loaded when it began. */
  private loads = 0;
  private stallWatch: { timer: ReturnType<typeof setTimeout>; load: number } | null = null;
  /**
   * Times the loaded track was asked to play again while its clock stood at `stalledAt`: a clock found
   * elsewhere means the stall cleared, and the next one is counted afresh.
   */
  private replays = 0;
  private stalledAt = NaN;
  private readonly reportStall: (failure: Error) => void;

  /** `reportStall` is told once when a playback that stood still did not start again. */
  constructor(audio: PlayerAudio, settings: AudioSettings, reportStall: (failure: Error) => void) {
    this.audio = audio;
    this.reportStall = reportStall;
    const rate = isUsableRate(settings.playbackRate) ? settings.playbackRate : 1;
    audio.volume = usableVolume(settings.volume ?? 1);
    audio.muted = settings.muted ?? false;
    audio.defaultPlaybackRate = rate;
    audio.playbackRate = rate;
    audio.addEventListener('waiting', () => this.watchStall());
  }

  // WebKit's GStreamer player can act on a late "still buffering" report of its on-disk download after
  // that download has finished: it pauses its pipeline for buffering and never resumes it, while the
  // element goes on saying it plays (HAVE_CURRENT_DATA, the clock standing still). The late report
  // comes when the page's thread is busy as playback starts (a start-up scan's refresh, a loaded
  // machine). A new play request starts the pipeline again; a wait for data still to come, or for a
  // seek, is left alone.
  private watchStall(): void {
    // one watch per wait of a track: a wait that goes on keeps its watch, a new track gets its own
    if (this.stallWatch?.load === this.loads) return;
    if (this.stallWatch !== null) clearTimeout(this.stallWatch.timer);
    this.armStallWatch(this.audio.currentTime);
  }

  private armStallWatch(position: number): void {
    const load = this.loads;
    const timer = setTimeout(() => {
      this.stallWatch = null;
      this.checkStall(load, position);
    }, STALL_RETRY_DELAY);
    this.stallWatch = { timer, load };
  }

  private checkStall(load: number, position: number): void {
    const audio = this.audio;
    if (load !== this.loads || audio.paused || audio.readyState >= HAVE_FUTURE_DATA) return;
    // WebKit may go on saying HAVE_CURRENT_DATA once it plays again: only a clock that stood still
    // all the while, on a track loaded to its end, is a stall
    if (audio.seeking || audio.currentTime !== position || !loadedToEnd(audio)) {
      this.armStallWatch(audio.currentTime);
      return;
    }
    // counted per stall: a clock standing elsewhere than at the last play again means that stall
    // cleared; an element that only said it recovered, its clock where it was, is still in it
    if (position !== this.stalledAt) {
      this.stalledAt = position;
      this.replays = 0;
    }
    if (this.replays >= STALL_RETRIES) {
      // asking again would not help: the playback ends as a refused play request would leave it
      this.replays = 0;
      this.pause();
      this.reportStall(new Error(STALL_FAILURE));
      return;
    }
    this.replays++;
    logger.warn(STALL_WARNING);
    // through the driver: a play request still pending is superseded, not refused
    this.pause();
    this.play().catch(() => {
      // a refusal here is the element's own failure, which it reports with its "error" event
    });
    this.armStallWatch(position);
  }

  /** Loads a track's source without playing it. */
  load(track: Track): void {
    this.playGeneration++;
    this.loads++;
    this.replays = 0;
    this.audio.src = trackSource(track);
  }

  hasSource(): boolean {
    return Boolean(this.audio.src);
  }

  /**
   * Plays the loaded source. A request that a new source or a pause overtook resolves quietly, and so
   * does one refused because the source failed to load meanwhile: the element reports that failure
   * itself, with its "error" event.
   */
  async play(): Promise<void> {
    if (!this.audio.src) throw new Error(NO_SOURCE_ERROR);
    const generation = this.playGeneration;
    const failedBefore = this.audio.error !== null;
    try {
      await this.audio.play();
    } catch (err) {
      // a new source or a pause while the request was pending is not a failure to play
      if (generation !== this.playGeneration) return;
      // WebKit refuses the request before it fires "error": one failure, reported once
      if (!failedBefore && this.audio.error !== null) return;
      throw err;
    }
  }

  pause(): void {
    this.playGeneration++;
    this.audio.pause();
  }

  isPaused(): boolean {
    return this.audio.paused;
  }

  /** A non-finite time is ignored; a negative one seeks to the start. */
  seek(seconds: number): void {
    if (!Number.isFinite(seconds)) return;
    this.audio.currentTime = Math.max(0, seconds);
  }

  currentTime(): number {
    return this.audio.currentTime;
  }

  /** Sets the volume, clamped to 0..1 (1 for a non-number), and gives the value set. */
  setVolume(volume: number): number {
    const value = usableVolume(volume);
    this.audio.volume = value;
    return value;
  }

  volume(): number {
    return this.audio.volume;
  }

  setMuted(muted: boolean): void {
    this.audio.muted = muted;
  }

  isMuted(): boolean {
    return this.audio.muted;
  }

  /** A rate from 0.5 to 5 is set; anything else sets 1. True when the rate given was usable. */
  setRate(rate: number): boolean {
    const usable = isUsableRate(rate);
    const value = usable ? rate : 1;
    this.audio.playbackRate = value;
    this.audio.defaultPlaybackRate = value;
    return usable;
  }

  rate(): number {
    return this.audio.playbackRate;
  }
}
