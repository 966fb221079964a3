// The main window's facilities. Every page runs in the one window labelled `main`.
import { invoke } from './core';
import { listen, type UnlistenFn } from './event';

export const MAIN_WINDOW = 'main';
const label = MAIN_WINDOW;
const target = { kind: 'WebviewWindow', label } as const;

export type Theme = 'light' | 'dark';

/** The window's effective theme; null when the shell cannot tell. */
export function theme(): Promise<Theme | null> {
  return invoke('plugin:window|theme', { label });
}

/** Fixes the window's theme, or lets it follow the system's with null. */
export function setTheme(value: Theme | null): Promise<void> {
  return invoke('plugin:window|set_theme', { label, value });
}

export function isMinimized(): Promise<boolean> {
  return invoke('plugin:window|is_minimized', { label });
}

export function isFocused(): Promise<boolean> {
  return invoke('plugin:window|is_focused', { label });
}

export function startDragging(): Promise<void> {
  return invoke('plugin:window|start_dragging', { label });
}

export function toggleMaximize(): Promise<void> {
  return invoke('plugin:window|internal_toggle_maximize', { label });
}

// Window events sent by the shell to this window.
export const THEME_CHANGED_EVENT = 'window://theme-changed';
export const DRAG_ENTER_EVENT = 'window://drag-enter';
export const DRAG_OVER_EVENT = 'window://drag-over';
export const DRAG_DROP_EVENT = 'window://drag-drop';
export const DRAG_LEAVE_EVENT = 'window://drag-leave';

/** Follows the window's effective theme as the system or the page changes it. */
export function onThemeChanged(handler: (theme: Theme) => void): Promise<UnlistenFn> {
  return listen<Theme>(THEME_CHANGED_EVENT, (e) => handler(e.payload), { target });
}

export type Position = { x: number; y: number };

export type DragDropEvent =
  | { type: 'enter'; paths: string[]; position: Position }
  | { type: 'over'; position: Position }
  | { type: 'drop'; paths: string[]; position: Position }
  | { type: 'leave' };

/** Files and folders dragged over or dropped on the window, with their file-system paths. */
export async function onDragDropEvent(handler: (event: DragDropEvent) => void): Promise<UnlistenFn> {
  type WithPaths = { paths: string[]; position: Position };
  const results = await Promise.allSettled([
    listen<WithPaths>(DRAG_ENTER_EVENT, (e) => handler({ type: 'enter', ...e.payload }), { target }),
    listen<{ position: Position }>(DRAG_OVER_EVENT, (e) => handler({ type: 'over', ...e.payload }), { target }),
    listen<WithPaths>(DRAG_DROP_EVENT, (e) => handler({ type: 'drop', ...e.payload }), { target }),
    listen<null>(DRAG_LEAVE_EVENT, () => handler({ type: 'leave' }), { target }),
  ]);
  const unlisteners = results.flatMap((r) => (r.status === 'fulfilled' ? [r.value] : []));
  const failure = results.find((r): r is PromiseRejectedResult => r.status === 'rejected');
  // all four or none: a subscription the caller cannot end (it gets no unsubscribe on failure) must not stay
  if (failure) {
    unlisteners.forEach((unlisten) => unlisten());
    throw failure.reason;
  }
  return () => unlisteners.forEach((unlisten) => unlisten());
}

// The window-drag marker: a left press directly on an element carrying this attribute moves the
// window once the pointer has moved DRAG_THRESHOLD pixels with the button held; a double press
// maximises or restores it. A press released before that is a click, and stays the page's: a move begun
// at the press takes the pointer away from the page, and the release, so the click, with it.
export const DRAG_REGION_ATTRIBUTE = 'data-drag-region';

/** Spread on an element to make it a drag region. */
export const DRAG_REGION_PROPS = { [DRAG_REGION_ATTRIBUTE]: '' };

/** Pixels the pointer moves, button held, before a press on a drag region moves the window (GTK's own). */
export const DRAG_THRESHOLD = 8;

let dragRegionInstalled = false;

export function installDragRegion(doc: Document = document): void {
  if (dragRegionInstalled) return;
  dragRegionInstalled = true;
  let pressedAt: { x: number; y: number } | null = null;
  doc.addEventListener('mousedown', (event) => {
    pressedAt = null;
    const el = event.target;
    if (event.button !== 0 || !(el instanceof Element) || !el.hasAttribute(DRAG_REGION_ATTRIBUTE)) return;
    event.preventDefault();
    if (event.detail === 2) toggleMaximize().catch((err) => console.error(err));
    else pressedAt = { x: event.screenX, y: event.screenY };
  });
  doc.addEventListener('mousemove', (event) => {
    if (pressedAt === null) return;
    // released where the page could not see it
    if ((event.buttons & 1) === 0) {
      pressedAt = null;
      return;
    }
    const moved = Math.max(Math.abs(event.screenX - pressedAt.x), Math.abs(event.screenY - pressedAt.y));
    if (moved < DRAG_THRESHOLD) return;
    pressedAt = null;
    startDragging().catch((err) => console.error(err));
  });
  doc.addEventListener('mouseup', () => {
    pressedAt = null;
  });
}
