// Moves of rows in a reorderable list. How a new shown order goes back into a stored playlist is the
// playlists module's `reorderedPlaylistTracks`.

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
