// React keys of the rendered rows of a long list. A row keeps its key, and so its element, for as long
// as its track stays rendered: the focus and the playing indicator survive a sort, a search or a
// refresh. A track that comes into view takes a key that a track leaving the view gave up, so a new
// list refills the elements already in the page (only their texts change) instead of replacing them.

/** Row key of each rendered track id. */
export type RowSlots = ReadonlyMap<string, number>;

/**
 * The keys of `ids` (the tracks rendered now, in position order), given the keys of the previous
 * render: ids rendered before keep theirs, the others take the smallest keys left free.
 */
export function assignRowSlots(previous: RowSlots, ids: readonly string[]): { slots: RowSlots; keys: number[] } {
  const slots = new Map<string, number>();
  const taken = new Set<number>();
  for (const id of ids) {
    const slot = previous.get(id);
    if (slot !== undefined && !slots.has(id)) {
      slots.set(id, slot);
      taken.add(slot);
    }
  }
  const keys: number[] = [];
  const given = new Set<string>();
  let free = 0;
  for (const id of ids) {
    let slot = given.has(id) ? undefined : slots.get(id);
    if (slot === undefined) {
      // a new track, or the same id a second time (a list never shows one twice; keys stay unique anyway)
      while (taken.has(free)) free++;
      slot = free;
      taken.add(slot);
      if (!slots.has(id)) slots.set(id, slot);
    }
    given.add(id);
    keys.push(slot);
  }
  return { slots, keys };
}
