// The focus stays in a track list when the element holding it is taken out of the page: the playing
// indicator when another track starts, a row whose track left the list. WebKit sends no blur for a
// removed element and leaves the focus to the page's body, where the list's keys no longer arrive and
// the next Tab starts from nowhere in particular.

export const ROW_SELECTOR = '[role="option"][data-track-id]';
const FRAME_SELECTOR = '[data-list-frame]';

/** The row of a track in a list, whichever element shows it now. */
export function rowElement(container: HTMLElement, id: string): HTMLElement | null {
  for (const row of container.querySelectorAll<HTMLElement>(ROW_SELECTOR)) {
    if (row.getAttribute('data-track-id') === id) return row;
  }
  return null;
}

/** The track of the row an element lies in (or is), or null outside the rows. */
export function rowIdOf(element: Element): string | null {
  return element.closest(ROW_SELECTOR)?.getAttribute('data-track-id') ?? null;
}

/**
 * Where the focus goes once the element holding it has left the page: the row of the track it lay in
 * while that track is shown, else the list's frame, which keeps the keys reaching the list.
 */
export function focusAfterRemoval(container: HTMLElement, rowId: string | null): HTMLElement | null {
  const row = rowId === null ? null : rowElement(container, rowId);
  return row ?? container.querySelector<HTMLElement>(FRAME_SELECTOR);
}

export function focusedFromKeyboard(element: Element): boolean {
  try {
    return element.matches(':focus-visible');
  } catch {
    // a page without the selector: no focus is taken for the keyboard's
    return false;
  }
}

function focusIsNowhere(doc: Document): boolean {
  const active = doc.activeElement;
  return active === null || active === doc.body || active === doc.documentElement;
}

/**
 * Watches the focus inside `container` from now on: when the element holding it is taken out of the
 * page (by whatever change of the list's content), the focus goes where `focusAfterRemoval` says, drawn
 * as focused from the keyboard when the element that went was. Gives the function that stops watching.
 */
export function keepFocusInList(container: HTMLElement): () => void {
  const doc = container.ownerDocument;
  let held: { element: Element; rowId: string | null; keyboard: boolean } | null = null;

  // Watches the list's content only while it holds the focus: a list scrolled without it costs nothing.
  const observer = new MutationObserver(() => {
    if (held === null || held.element.isConnected) return;
    const { rowId, keyboard } = held;
    held = null;
    observer.disconnect();
    // the focus was moved elsewhere meanwhile, or the list went too
    if (!focusIsNowhere(doc) || !container.isConnected) return;
    focusAfterRemoval(container, rowId)?.focus({ preventScroll: true, focusVisible: keyboard } as FocusOptions);
  });

  const onFocusIn = (event: Event) => {
    const element = event.target as Element;
    held = { element, rowId: rowIdOf(element), keyboard: focusedFromKeyboard(element) };
    observer.observe(container, { childList: true, subtree: true });
  };
  const onFocusOut = (event: Event) => {
    // an element taken out of the page is not the user leaving it (where a browser says so at all)
    if (!(event.target as Node).isConnected) return;
    const next = (event as FocusEvent).relatedTarget as Node | null;
    if (next !== null && container.contains(next)) return;
    held = null;
    observer.disconnect();
  };

  container.addEventListener('focusin', onFocusIn);
  container.addEventListener('focusout', onFocusOut);
  return () => {
    container.removeEventListener('focusin', onFocusIn);
    container.removeEventListener('focusout', onFocusOut);
    observer.disconnect();
  };
}
