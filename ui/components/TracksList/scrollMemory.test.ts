import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SCROLL_SAVE_DELAY, flushScrollSave, readScrollOffset, scheduleScrollSave } from './scrollMemory';

beforeEach(() => {
  vi.useFakeTimers();
  sessionStorage.clear();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('scroll memory', () => {
  it('saves the last offset of a list 1000 ms after its last scroll', () => {
    scheduleScrollSave('/library', 300);
    scheduleScrollSave('/library', 600);
    vi.advanceTimersByTime(SCROLL_SAVE_DELAY - 1);
    expect(readScrollOffset('/library')).toBe(0);
    vi.advanceTimersByTime(1);
    expect(readScrollOffset('/library')).toBe(600);
  });

  it("saves a list left within the delay under its own route, never under the next list's", () => {
    scheduleScrollSave('/playlists/a', 900);
    flushScrollSave('/playlists/a'); // playlist A goes away
    scheduleScrollSave('/playlists/b', 0);
    vi.advanceTimersByTime(SCROLL_SAVE_DELAY);
    expect(readScrollOffset('/playlists/a')).toBe(900);
    expect(readScrollOffset('/playlists/b')).toBe(0);
  });

  it('writes a waiting save at once when another list scrolls', () => {
    scheduleScrollSave('/playlists/a', 450);
    scheduleScrollSave('/playlists/b', 120);
    expect(readScrollOffset('/playlists/a')).toBe(450);
    vi.advanceTimersByTime(SCROLL_SAVE_DELAY);
    expect(readScrollOffset('/playlists/b')).toBe(120);
  });

  it("does not write another route's waiting save when a list goes away", () => {
    scheduleScrollSave('/playlists/b', 120);
    flushScrollSave('/playlists/a');
    expect(readScrollOffset('/playlists/b')).toBe(0);
    vi.advanceTimersByTime(SCROLL_SAVE_DELAY);
    expect(readScrollOffset('/playlists/b')).toBe(120);
  });
});
