// The track lists remember their scroll offset per route for the life of the program (session storage,
// key "scroll-" and the route's path).

export const SCROLL_SAVE_DELAY = 1000;

export function scrollKey(pathname: string): string {
  return `scroll-${pathname}`;
}

/** The remembered offset of a route's list; 0 when there is none or it is unreadable. */
export function readScrollOffset(pathname: string): number {
  try {
    const value = Number(sessionStorage.getItem(scrollKey(pathname)));
    return Number.isFinite(value) && value > 0 ? value : 0;
  } catch {
    return 0;
  }
}

// One trailing debounce shared by every list. The offset and the route are taken at the scroll event:
// a list left within the delay is saved under its own route, not under the route that replaced it.
let pending: { timer: ReturnType<typeof setTimeout>; pathname: string; offset: number } | null = null;

function write(pathname: string, offset: number): void {
  try {
    sessionStorage.setItem(scrollKey(pathname), String(offset));
  } catch {
    // storage full or refused: the list just starts at the top next time
  }
}

/** Saves `offset` under the route `pathname` 1000 ms after the last scroll event of any list. */
export function scheduleScrollSave(pathname: string, offset: number): void {
  if (pending !== null) {
    clearTimeout(pending.timer);
    // another list's offset waiting: it is still that list's last position
    if (pending.pathname !== pathname) write(pending.pathname, pending.offset);
  }
  const timer = setTimeout(() => {
    pending = null;
    write(pathname, offset);
  }, SCROLL_SAVE_DELAY);
  pending = { timer, pathname, offset };
}

/** Writes a waiting save of the route `pathname` at once (its list goes away). */
export function flushScrollSave(pathname: string): void {
  if (pending === null || pending.pathname !== pathname) return;
  clearTimeout(pending.timer);
  write(pending.pathname, pending.offset);
  pending = null;
}
