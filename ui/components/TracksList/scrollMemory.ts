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

// One trailing debounce shared by every list: only the element scrolled last is saved.
let timer: ReturnType<typeof setTimeout> | null = null;

/** Saves the element's offset under the path shown then, 1000 ms after its last scroll event. */
export function scheduleScrollSave(element: HTMLElement, currentPath: () => string): void {
  if (timer !== null) clearTimeout(timer);
  timer = setTimeout(() => {
    timer = null;
    try {
      sessionStorage.setItem(scrollKey(currentPath()), String(element.scrollTop));
    } catch {
      // storage full or refused: the list just starts at the top next time
    }
  }, SCROLL_SAVE_DELAY);
}
