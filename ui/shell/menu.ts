// Native menus built at run time from a description and popped up at the pointer. The back end calls
// the menu's handler number with the JSON text of the chosen item's id.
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

// Only the menu last popped up can still be chosen from.
let openMenuHandler: number | null = null;

/** Builds a context menu and shows it at the pointer in the main window. */
export async function popupMenu(entries: MenuEntry[]): Promise<void> {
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
    await invoke('plugin:menu|popup', { rid, window: 'main' });
  } catch (err) {
    unregisterCallback(handler);
    if (openMenuHandler === handler) openMenuHandler = null;
    throw err;
  }
}
