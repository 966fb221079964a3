// Native menus built at run time from a description and popped up at the pointer, or at a place of the
// page (a menu asked for from the keyboard opens at the focused element, decided from the key). The back end calls the menu's
// handler number with the JSON text of the chosen item's id.
import { invoke, registerCallback, unregisterCallback } from './core';

export type MenuEntry =
  | { kind: 'item'; text: string; enabled?: boolean; action: () => void }
  | { kind: 'separator' }
  | { kind: 'submenu'; text: string; enabled?: boolean; items: MenuEntry[] };

type WireEntry =
  | { kind: 'item'; id: string; text: string; enabled: boolean }
  | { kind: 'separator' }
  | { kind: 'submenu'; text: string; enabled: boolean; items: WireEntry[] };

function toWire(entries: MenuEntry[], actions: Map<string, () => void>): WireEntry[] {
  return entries.map((entry): WireEntry => {
    switch (entry.kind) {
      case 'separator':
        return { kind: 'separator' };
      case 'submenu':
        return { kind: 'submenu', text: entry.text, enabled: entry.enabled ?? true, items: toWire(entry.items, actions) };
      case 'item': {
        const id = String(actions.size + 1);
        actions.set(id, entry.action);
        return { kind: 'item', id, text: entry.text, enabled: entry.enabled ?? true };
      }
    }
  });
}

/** A rectangle of the page in CSS pixels from the viewport's top-left corner. */
export type MenuPlace = { x: number; y: number; width: number; height: number };

// Only the menu last popped up can still be chosen from.
let openMenuHandler: number | null = null;

/**
 * Builds a context menu and shows it in the main window: its top-left corner at the top-left corner of
 * `at` when given, else at the pointer.
 */
export async function popupMenu(entries: MenuEntry[], at?: MenuPlace): Promise<void> {
  const actions = new Map<string, () => void>();
  const items = toWire(entries, actions);
  if (openMenuHandler !== null) unregisterCallback(openMenuHandler);
  const handler = registerCallback((itemId) => {
    unregisterCallback(handler);
    if (openMenuHandler === handler) openMenuHandler = null;
    actions.get(String(itemId))?.();
  });
  openMenuHandler = handler;
  try {
    const rid = await invoke<number>('plugin:menu|new', { items, handler });
    await invoke('plugin:menu|popup', at === undefined ? { rid, window: 'main' } : { rid, window: 'main', at });
  } catch (err) {
    unregisterCallback(handler);
    if (openMenuHandler === handler) openMenuHandler = null;
    throw err;
  }
}

/** The parts of a key press that say whether it asks for a context menu. */
export type MenuKeyState = { key: string; shiftKey: boolean; ctrlKey: boolean; altKey: boolean; metaKey: boolean };

/**
 * Whether a key press asks for a context menu, as the web view's own keys do: Shift+F10, or the Menu key
 * alone.
 */
export function isMenuKey(event: MenuKeyState): boolean {
  if (event.ctrlKey || event.altKey || event.metaKey) return false;
  return event.shiftKey ? event.key === 'F10' : event.key === 'ContextMenu';
}

// The web view answers a menu key that the page leaves to it with a context-menu event for the focused
// element, but aims it at a point that ignores the page's zoom: above 100 % the event lands on another
// element (the next row down), with no button down, just like a pointer's. So a context-menu event counts
// as asked for from the keyboard when a menu key was the latest key pressed and no pointer was pressed
// since; the views open their keyboard menus from the key itself.
let menuKeyPending = false;
const keyboardEvents = new WeakSet<Event>();

/**
 * From now on notes the menu keys pressed in `target` (the window), for `askedFromKeyboard`. Gives the
 * function that stops.
 */
export function watchMenuKeys(target: EventTarget): () => void {
  const onKey = (event: Event) => {
    menuKeyPending = isMenuKey(event as KeyboardEvent);
  };
  const onPress = () => {
    menuKeyPending = false;
  };
  const onContextMenu = (event: Event) => {
    if (menuKeyPending) keyboardEvents.add(event);
    // one key, one menu: a later context-menu event is a pointer's
    menuKeyPending = false;
  };
  target.addEventListener('keydown', onKey, true);
  target.addEventListener('pointerdown', onPress, true);
  target.addEventListener('mousedown', onPress, true);
  target.addEventListener('contextmenu', onContextMenu, true);
  return () => {
    target.removeEventListener('keydown', onKey, true);
    target.removeEventListener('pointerdown', onPress, true);
    target.removeEventListener('mousedown', onPress, true);
    target.removeEventListener('contextmenu', onContextMenu, true);
    menuKeyPending = false;
  };
}

/**
 * Whether a context-menu event (or React's wrapper of one) was asked for from the keyboard, as
 * `watchMenuKeys` saw it. Its target is then no guide to what the menu is for.
 */
export function askedFromKeyboard(event: Event | { nativeEvent: Event }): boolean {
  return keyboardEvents.has('nativeEvent' in event ? event.nativeEvent : event);
}

/**
 * The part of an element's box in view: within the viewport, and within `frame` when given, less the
 * `coveredTop` CSS pixels at the top of the frame that sticky content (a header) covers.
 */
export function shownPart(element: Element, frame?: Element | null, coveredTop = 0): MenuPlace | null {
  const box = element.getBoundingClientRect();
  const view = frame?.getBoundingClientRect() ?? { left: 0, top: 0, right: Infinity, bottom: Infinity };
  const left = Math.max(box.left, view.left, 0);
  const top = Math.max(box.top, view.top + coveredTop, 0);
  const right = Math.min(box.right, view.right, window.innerWidth);
  const bottom = Math.min(box.bottom, view.bottom, window.innerHeight);
  if (right <= left || bottom <= top) return null;
  return { x: left, y: top, width: right - left, height: bottom - top };
}

/**
 * Scrolls `frame` the least that shows `element` below the `coveredTop` CSS pixels at the frame's top
 * that sticky content covers (its top first when it does not fit).
 */
export function scrollIntoFrame(element: Element, frame: Element, coveredTop = 0): void {
  const box = element.getBoundingClientRect();
  const view = frame.getBoundingClientRect();
  const top = view.top + coveredTop;
  const bottom = view.top + frame.clientHeight;
  if (box.top < top) frame.scrollTop -= top - box.top;
  else if (box.bottom > bottom) frame.scrollTop += Math.min(box.bottom - bottom, box.top - top);
}

/**
 * Where a menu asked for from the keyboard for `element` opens, once the element has been brought into
 * view: at its part in view (within its scrolling `frame`, below what covers the frame's top), else at
 * the top-left corner of the frame's part in view, else of the page. Never at the pointer.
 */
export function keyboardMenuPlace(element: Element, frame?: Element | null, coveredTop = 0): MenuPlace {
  const part = shownPart(element, frame, coveredTop);
  if (part !== null) return part;
  const corner = (frame ? shownPart(frame) : null) ?? { x: 0, y: 0 };
  return { x: corner.x, y: corner.y, width: 1, height: 1 };
}
