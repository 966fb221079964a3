import { KeyboardSensor, PointerSensor, useSensor, useSensors } from '@dnd-kit/core';

/**
 * Drags start only after the pointer moved 8 px with the main button of the primary pointer held, so
 * presses, clicks and double clicks never start one. The keyboard starts a drag with Space alone:
 * Enter stays the lists' key for playback.
 */
export function useDragSensors() {
  return useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 8 } }),
    useSensor(KeyboardSensor, {
      keyboardCodes: { start: ['Space'], cancel: ['Escape'], end: ['Space', 'Enter'] },
    }),
  );
}
