// Selection rules of the track lists. A selection is a set of track ids that keeps the order in which
// the ids entered it: the context menu's actions take them in that order.
import type { Track } from '../../types/backend';
import { hasNoModKey, isLeftClick, isModKey, isRightClick, isSecondaryModKey } from '../widgets/events';

export type Selection = ReadonlySet<string>;

/** The parts of a mouse or key event the rules read. */
export type ModifierState = {
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
};

export type PressState = ModifierState & { button: number };
export type KeyState = ModifierState & { key: string };

/** Smallest and largest positions of `list` whose track is selected; null when none is shown. */
function selectedBounds(list: Track[], selection: Selection): { first: number; last: number } | null {
  let first = -1;
  let last = -1;
  for (let i = 0; i < list.length; i++) {
    if (selection.has(list[i]!.id)) {
      if (first === -1) first = i;
      last = i;
    }
  }
  return first === -1 ? null : { first, last };
}

/** The selection after a mouse button press on the row of `id`. */
export function mouseSelection(list: Track[], selection: Selection, id: string, event: PressState): Selection {
  const selected = selection.has(id);
  if (selected && hasNoModKey(event)) return selection;

  if (!(isLeftClick(event) || (isRightClick(event) && !selected))) return selection;

  if (isModKey(event)) {
    const next = new Set(selection);
    if (selected) next.delete(id);
    else next.add(id);
    return next;
  }

  if (event.shiftKey) {
    if (selection.size === 0) return new Set([id]);
    const position = list.findIndex((track) => track.id === id);
    if (position === -1) return selection;
    // selected tracks that the list does not show give no bounds: the range is then the track itself
    const bounds = selectedBounds(list, selection) ?? { first: position, last: position };
    const from = Math.min(position, bounds.first);
    const to = Math.max(position, bounds.last);
    const next = new Set(selection);
    for (let i = from; i <= to; i++) next.add(list[i]!.id);
    return next;
  }

  if (!isSecondaryModKey(event)) return new Set([id]);
  return selection;
}

export type KeyboardSelectionResult = {
  selection: Selection;
  /** The position to bring into view, or null. */
  target: number | null;
  /** The key belongs to the list: its default action is prevented. */
  handled: boolean;
};

/** The selection after a key press in the list, and the position to bring into view. */
export function keyboardSelection(list: Track[], selection: Selection, event: KeyState): KeyboardSelectionResult {
  const unchanged = { selection, target: null, handled: false };

  if (event.key === 'a' && isModKey(event)) {
    return { selection: new Set(list.map((track) => track.id)), target: null, handled: true };
  }

  if (event.key === 'ArrowUp' || event.key === 'ArrowDown') {
    if (list.length === 0) return { ...unchanged, handled: true };
    const bounds = selectedBounds(list, selection);
    let target: number;
    if (event.key === 'ArrowUp') {
      target = bounds === null ? 0 : Math.max(bounds.first - 1, 0);
    } else {
      target = bounds === null ? 0 : Math.min(bounds.last + 1, list.length - 1);
    }
    const targetId = list[target]!.id;
    let next: Set<string>;
    if (!event.shiftKey) next = new Set([targetId]);
    else if (event.key === 'ArrowUp') next = new Set([targetId, ...selection]);
    else next = new Set([...selection, targetId]);
    return { selection: next, target, handled: true };
  }

  return unchanged;
}

/** The selected track at the smallest position of the list, or null. */
export function firstSelectedTrack(list: Track[], selection: Selection): Track | null {
  if (selection.size === 0) return null;
  return list.find((track) => selection.has(track.id)) ?? null;
}

/**
 * The selection when a menu key asks for the menu of the focused row of `id`: kept when it holds the
 * row, else the row alone, as a right press on the row leaves it.
 */
export function menuKeySelection(selection: Selection, id: string): Selection {
  return selection.has(id) ? selection : new Set([id]);
}
