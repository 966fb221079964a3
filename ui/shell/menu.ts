// Native menus built at run time from a description and popped up at the pointer, or at a place of the
// page (a menu asked for from the keyboard opens at the focused element). The back end calls the menu's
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

/**
 * Whether a context-menu event was asked for from the keyboard (Shift+F10, the Menu key), not by a press
 * of a pointer's button: the web view sends it to the focused element with no button down, where a press
 * sends it while its button is down, to whatever lies under the pointer.
 */
export function askedFromKeyboard(event: { buttons: number; target: EventTarget | null }): boolean {
  if (event.buttons !== 0) return false;
  const focused = document.activeElement;
  return focused !== null && focused !== document.body && event.target instanceof Node && focused.contains(event.target);
}

/** The part of an element's box in view: within the viewport, and within `frame` when given. */
export function shownPart(element: Element, frame?: Element | null): MenuPlace | null {
  const box = element.getBoundingClientRect();
  const view = frame?.getBoundingClientRect() ?? { left: 0, top: 0, right: Infinity, bottom: Infinity };
  const left = Math.max(box.left, view.left, 0);
  const top = Math.max(box.top, view.top, 0);
  const right = Math.min(box.right, view.right, window.innerWidth);
  const bottom = Math.min(box.bottom, view.bottom, window.innerHeight);
  if (right <= left || bottom <= top) return null;
  return { x: left, y: top, width: right - left, height: bottom - top };
}

/**
 * Where the menu that a context-menu event asks for opens: at the part of `element` in view (within its
 * scrolling `frame`, when given) when asked for from the keyboard, else (and when none of it is in view)
 * at the pointer, which is `undefined`.
 */
export function menuPlaceFor(
  event: { buttons: number; target: EventTarget | null },
  element: Element,
  frame?: Element | null,
): MenuPlace | undefined {
  if (!askedFromKeyboard(event)) return undefined;
  return shownPart(element, frame) ?? undefined;
}
