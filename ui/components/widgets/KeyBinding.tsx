import { useEffect, type RefObject } from 'react';
import { isTypingTarget } from './events';

type Props = {
  onKey: (event: KeyboardEvent) => void;
  type?: 'keydown' | 'keyup' | 'keypress';
  /** An element, a reference to one, or a selector; the document when not given. */
  target?: Element | Document | RefObject<Element | null> | string;
  preventInputConflict?: boolean;
  preventContentEditableConflict?: boolean;
  preventDefault?: boolean;
  stopPropagation?: boolean;
};

function resolveTarget(target: Props['target']): Element | Document | null {
  if (target === undefined) return document;
  if (typeof target === 'string') {
    const element = document.querySelector(target);
    if (!element) throw new Error(`Selector "${target}" returned null (on keybinding mount)`);
    return element;
  }
  if (target instanceof Element || target instanceof Document) return target;
  return target.current;
}

function insideEditable(element: Element): boolean {
  const editable = element.closest('[contenteditable]');
  return editable !== null && editable.getAttribute('contenteditable') !== 'false';
}

/** Listens for a key event while mounted; renders nothing. */
export default function KeyBinding({
  onKey,
  type = 'keydown',
  target,
  preventInputConflict = false,
  preventContentEditableConflict = false,
  preventDefault = false,
  stopPropagation = false,
}: Props) {
  // Resolved while rendering so that a selector matching nothing fails the mount (and reaches the
  // route's error view); an effect's failure would not.
  const element = typeof target === 'string' ? resolveTarget(target) : null;

  useEffect(() => {
    const el = element ?? resolveTarget(target);
    if (!el) return undefined;
    const listener = (event: Event) => {
      const eventTarget = event.target;
      if (!(eventTarget instanceof Element)) return;
      if (preventInputConflict && isTypingTarget(eventTarget)) return;
      if (preventContentEditableConflict && insideEditable(eventTarget)) return;
      if (preventDefault) event.preventDefault();
      if (stopPropagation) event.stopPropagation();
      onKey(event as KeyboardEvent);
    };
    el.addEventListener(type, listener);
    return () => el.removeEventListener(type, listener);
  }, [element, target, type, onKey, preventInputConflict, preventContentEditableConflict, preventDefault, stopPropagation]);

  return null;
}
