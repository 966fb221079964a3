// The play queue as data: its tracks, the cursor on the current one, where the queue came from, and
// the shuffle and repeat rules. Nothing here touches the audio element or the back end.
import type { Repeat, Track } from '../types/backend';

export type QueueOrigin =
  | { type: 'library' }
  | { type: 'playlist'; playlistID: string }
  | { type: 'artist'; artistID: string }
  | { type: 'compilations' }
  | { type: 'file_associations' };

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

/** A repeat setting from the settings record; anything unknown is 'None'. */
export function usableRepeat(repeat: unknown): Repeat {
  return repeat === 'All' || repeat === 'One' ? repeat : 'None';
}

function identity(length: number): number[] {
  return Array.from({ length }, (_, i) => i);
}

export class PlayQueue {
  private queue: Track[] = [];
  /** The unshuffled order; kept only while shuffle is on. */
  private oldQueue: Track[] = [];
  /**
   * While shuffle is on: `queue[i]` is `oldQueue[order[i]]`. Every queue edit keeps both lists in step
   * through it, so turning shuffle off always finds the current entry in the saved order.
   */
  private order: number[] = [];
  private cursor: number | null = null;
  private origin: QueueOrigin | null = null;
  private repeat: Repeat;
  private shuffle: boolean;
  private readonly random: () => number;

  constructor(shuffle: boolean, repeat: Repeat, random: () => number) {
    this.shuffle = shuffle;
    this.repeat = usableRepeat(repeat);
    this.random = random;
  }

  // ---- reading ----------------------------------------------------------------------------------

  tracks(): readonly Track[] {
    return this.queue;
  }

  getCursor(): number | null {
    return this.cursor;
  }

  getOrigin(): QueueOrigin | null {
    return this.origin;
  }

  getShuffle(): boolean {
    return this.shuffle;
  }

  getRepeat(): Repeat {
    return this.repeat;
  }

  isEmpty(): boolean {
    return this.queue.length === 0;
  }

  /** The track under the cursor; null without one. */
  current(): Track | null {
    if (this.cursor === null) return null;
    return this.queue[this.cursor] ?? null;
  }

  /** The entry Next goes to by the repeat rule (possibly past the end); null without a cursor. */
  nextIndex(): number | null {
    const cursor = this.cursor;
    if (cursor === null) return null;
    if (this.repeat === 'One') return cursor;
    if (this.repeat === 'All' && cursor === this.queue.length - 1) return 0;
    return cursor + 1;
  }

  /** The entry Previous goes to: the current one again when `restart`, else the one before (possibly -1). */
  previousIndex(restart: boolean): number | null {
    const cursor = this.cursor;
    if (cursor === null) return null;
    return restart ? cursor : cursor - 1;
  }

  // ---- moving the cursor ------------------------------------------------------------------------

  /**
   * A new queue from `tracks`, at the first track with `trackID` (the first track when none); shuffled
   * with that track first when shuffle is on. The current track, or null (nothing changed) for an empty
   * list or an id not in it.
   */
  start(tracks: readonly Track[], trackID: string | null | undefined, origin: QueueOrigin): Track | null {
    if (tracks.length === 0) return null;
    const chosenID = trackID ?? tracks[0]!.id;
    const index = tracks.findIndex((track) => track.id === chosenID);
    if (index === -1) return null;

    this.oldQueue = [...tracks];
    if (this.shuffle) {
      this.order = shuffleKeepingCurrent(identity(tracks.length), index, this.random);
      this.queue = this.order.map((i) => tracks[i]!);
      this.cursor = 0;
    } else {
      this.order = [];
      this.queue = [...tracks];
      this.cursor = index;
    }
    this.origin = origin;
    return this.queue[this.cursor]!;
  }

  /** Puts the cursor on the entry at `index` and gives its track; undefined (nothing moved) when there is none. */
  moveTo(index: number): Track | undefined {
    // a negative, fractional or too large index finds no entry
    const track = this.queue[index];
    if (track === undefined) return undefined;
    this.cursor = index;
    return track;
  }

  /** Empties the queue: no cursor, no origin. */
  clear(): void {
    this.queue = [];
    this.oldQueue = [];
    this.order = [];
    this.cursor = null;
    this.origin = null;
  }

  // ---- edits ------------------------------------------------------------------------------------
  // `add` and `addNext` give the track to load when the queue had no cursor and now has one.

  add(tracks: readonly Track[]): Track | null {
    this.queue = [...this.queue, ...tracks];
    if (this.shuffle) {
      const base = this.oldQueue.length;
      this.oldQueue = [...this.oldQueue, ...tracks];
      this.order = [...this.order, ...tracks.map((_, i) => base + i)];
    }
    if (this.cursor === null && tracks.length > 0) {
      this.cursor = 0;
      return this.queue[0]!;
    }
    return null;
  }

  /** Puts `tracks` right after the current entry. False when nothing changed (no cursor, no tracks). */
  addNext(tracks: readonly Track[]): { changed: boolean; load: Track | null } {
    const cursor = this.cursor;
    if (cursor === null) {
      if (tracks.length === 0) return { changed: false, load: null };
      this.queue = [...tracks];
      this.oldQueue = [...tracks];
      this.order = identity(tracks.length);
      this.cursor = 0;
      return { changed: true, load: this.queue[0]! };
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
    return { changed: true, load: null };
  }

  /** Removes the k-th upcoming entry (0: the one right after the current track). */
  removeUpcoming(k: number): void {
    const cursor = this.cursor;
    if (cursor === null) return;
    const at = cursor + k + 1;
    if (Number.isInteger(k) && k >= 0 && at < this.queue.length) {
      this.queue.splice(at, 1);
      if (this.shuffle) this.dropFromSavedOrder([this.order.splice(at, 1)[0]!]);
    }
  }

  /** Drops every upcoming entry; the current one and those before it stay. */
  clearUpcoming(): void {
    const cursor = this.cursor;
    if (cursor === null) return;
    this.queue = this.queue.slice(0, cursor + 1);
    if (this.shuffle) this.dropFromSavedOrder(this.order.splice(cursor + 1));
  }

  /** Replaces the queue; the cursor keeps its number (the caller keeps the current entry in place). */
  replace(tracks: readonly Track[]): void {
    const previous = this.queue;
    this.queue = [...tracks];
    if (this.shuffle) this.reconcileSavedOrder(previous);
    if (this.cursor !== null && this.cursor >= this.queue.length) {
      this.cursor = this.queue.length > 0 ? this.queue.length - 1 : null;
    }
  }

  // ---- shuffle and repeat -----------------------------------------------------------------------

  /** Turns shuffle over; the current track stays current. Gives the new setting. */
  toggleShuffle(): boolean {
    const shuffle = !this.shuffle;
    const cursor = this.cursor;
    if (cursor === null) {
      this.oldQueue = [...this.queue];
      this.order = identity(this.queue.length);
    } else if (shuffle) {
      this.oldQueue = [...this.queue];
      this.order = shuffleKeepingCurrent(identity(this.queue.length), cursor, this.random);
      this.queue = this.order.map((i) => this.oldQueue[i]!);
      this.cursor = 0;
    } else {
      // the saved order holds exactly the queue's entries, so the current entry is always found
      this.cursor = this.order[cursor] ?? 0;
      this.queue = [...this.oldQueue];
      this.order = [];
    }
    this.shuffle = shuffle;
    return shuffle;
  }

  /** None → All → One → None. Gives the new setting. */
  stepRepeat(): Repeat {
    const steps: Record<string, Repeat> = { None: 'All', All: 'One', One: 'None' };
    this.repeat = steps[this.repeat] ?? 'None';
    return this.repeat;
  }

  // ---- the saved order --------------------------------------------------------------------------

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
}
