// Moves of rows in a reorderable list, and how a new shown order goes back into a stored playlist.
import type { Track } from '../../types/backend';

/**
 * A copy of the list with the track at `from` taken out and inserted at `to`: the dragged track takes
 * the target's place and the tracks between move one step toward its old place.
 */
export function moveTrack<T>(list: readonly T[], from: number, to: number): T[] {
  const copy = list.slice();
  const [moved] = copy.splice(from, 1);
  if (moved !== undefined) copy.splice(to, 0, moved);
  return copy;
}

/**
 * The stored list of a playlist (ids, repeats allowed) after the shown tracks were put in a new order.
 * A shown track stands for the first stored entry of its id; those entries' places are refilled in the
 * new order, and every other entry (repeats, tracks the view does not show) keeps its place, so a
 * reorder never drops an entry.
 */
export function mergeReorderedIds(stored: readonly string[], reordered: readonly Track[]): string[] {
  const shownIds = new Set(reordered.map((track) => track.id));
  const slots: number[] = [];
  const seen = new Set<string>();
  stored.forEach((id, index) => {
    if (shownIds.has(id) && !seen.has(id)) {
      seen.add(id);
      slots.push(index);
    }
  });
  const order = reordered.map((track) => track.id).filter((id) => seen.has(id));
  const merged = stored.slice();
  slots.forEach((slot, k) => {
    merged[slot] = order[k]!;
  });
  return merged;
}
