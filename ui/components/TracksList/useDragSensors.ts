import { KeyboardSensor, PointerSensor, useSensor, useSensors, type Modifier } from '@dnd-kit/core';
import { sortableKeyboardCoordinates } from '@dnd-kit/sortable';

/**
 * Drags start only after the pointer moved 8 px with the main button of the primary pointer held, so
 * presses, clicks and double clicks never start one. The keyboard starts a drag with Space alone:
 * Enter stays the lists' key for playback. Shared by the track lists and the queue panel, both
 * vertical sortable lists, so a keyboard drag steps from row to row.
 */
export function useDragSensors() {
  return useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 8 } }),
    useSensor(KeyboardSensor, {
      keyboardCodes: { start: ['Space'], cancel: ['Escape'], end: ['Space', 'Enter'] },
      coordinateGetter: sortableKeyboardCoordinates,
    }),
  );
}

/** Keeps a dragged row in its column: these lists only move rows up and down. */
export const verticalOnly: Modifier = ({ transform }) => ({ ...transform, x: 0 });
