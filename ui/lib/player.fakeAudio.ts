// A stand-in for the audio element in tests: it keeps the element's fields, fires its events when
// told to, and lets each play request be settled by hand, as a slow or failing load would.
import type { PlayerAudio } from './audioDriver';

type PendingPlay = { resolve: () => void; reject: (reason: unknown) => void };

const aborted = () => Object.assign(new Error('The operation was aborted.'), { name: 'AbortError' });

export class FakeAudio extends EventTarget implements PlayerAudio {
  private source = '';
  volume = 1;
  muted = false;
  paused = true;
  currentTime = 0;
  /** Set by a test while a seek is under way. */
  seeking = false;
  playbackRate = 1;
  defaultPlaybackRate = 1;
  error: MediaError | null = null;
  readyState = 0;
  duration = NaN;
  /** What the element holds of its source, as [start, end] ranges in seconds. */
  loaded: [number, number][] = [];
  /** Play requests not settled yet, oldest first. */
  pending: PendingPlay[] = [];
  /** Settle every play request at once, as a page with a fast source does. */
  autoPlay = true;
  playCalls = 0;

  get src(): string {
    return this.source;
  }

  /** The media rules: a new source rejects every pending play request with an AbortError. */
  set src(value: string) {
    this.source = value;
    this.error = null;
    for (const p of this.pending.splice(0)) p.reject(aborted());
  }

  get buffered(): TimeRanges {
    const ranges = this.loaded;
    const at = (i: number, side: 0 | 1) => {
      const range = ranges[i];
      if (!range) throw new RangeError('index out of range');
      return range[side];
    };
    return { length: ranges.length, start: (i: number) => at(i, 0), end: (i: number) => at(i, 1) };
  }

  /** The media rules: the element leaves its paused state at the request, before the request settles. */
  play(): Promise<void> {
    this.playCalls++;
    this.startPlaying();
    if (this.autoPlay) return Promise.resolve();
    return new Promise((resolve, reject) => this.pending.push({ resolve, reject }));
  }

  pause(): void {
    // the media rules: a pause rejects every pending play request with an AbortError
    for (const p of this.pending.splice(0)) p.reject(aborted());
    if (!this.paused) {
      this.paused = true;
      this.fire('pause');
    }
  }

  /** Settles the oldest play request as started, once one was made. */
  async resolvePlay(): Promise<void> {
    (await this.nextPending()).resolve();
  }

  /** Refuses the oldest play request, once one was made. */
  async rejectPlay(reason: unknown): Promise<void> {
    (await this.nextPending()).reject(reason);
  }

  /** Waits until a play request is pending (the player asks a few steps after the call that leads to it). */
  async playRequested(): Promise<void> {
    for (let i = 0; i < 50 && this.pending.length === 0; i++) await Promise.resolve();
  }

  private async nextPending(): Promise<PendingPlay> {
    await this.playRequested();
    const request = this.pending.shift();
    if (!request) throw new Error('no play request was made');
    return request;
  }

  /** The element fails to load its source with a media error code. */
  failWith(code: number): void {
    this.error = { code, message: '' } as MediaError;
    this.fire('error');
  }

  /**
   * The source fails to load while play requests are pending: the element holds the media error, refuses
   * the requests with a NotSupportedError, and fires "error" after that (WebKit's order) or before it.
   */
  failLoading(code: number, errorEventFirst = false): void {
    if (errorEventFirst) this.failWith(code);
    else this.error = { code, message: '' } as MediaError;
    const refused = Object.assign(new Error('The operation is not supported.'), { name: 'NotSupportedError' });
    for (const p of this.pending.splice(0)) p.reject(refused);
    if (!errorEventFirst) setTimeout(() => this.fire('error'), 0);
  }

  fire(type: string): void {
    this.dispatchEvent(new Event(type));
  }

  private startPlaying(): void {
    if (this.paused) {
      this.paused = false;
      this.fire('play');
    }
  }
}
