import { invoke, registerCallback, unregisterCallback } from './core';

export type EventTarget = { kind: 'Any' } | { kind: 'WebviewWindow'; label: string };

export type ShellEvent<T> = {
  event: string;
  /** The listener id the back end gave. */
  id: number;
  payload: T;
};

export type EventCallback<T> = (event: ShellEvent<T>) => void;
export type UnlistenFn = () => void;

export type ListenOptions = { target?: EventTarget };

/** Listens to a back-end event; yields the function that stops listening. */
export async function listen<T>(
  event: string,
  handler: EventCallback<T>,
  options: ListenOptions = {},
): Promise<UnlistenFn> {
  const handlerId = registerCallback((data) => handler(data as ShellEvent<T>));
  let eventId: number;
  try {
    eventId = await invoke<number>('plugin:event|listen', {
      event,
      target: options.target ?? { kind: 'Any' },
      handler: handlerId,
    });
  } catch (err) {
    unregisterCallback(handlerId);
    throw err;
  }
  return () => {
    unregisterCallback(handlerId);
    invoke('plugin:event|unlisten', { event, eventId }).catch(() => {
      // the page no longer hears it either way
    });
  };
}

/** Listens to the first delivery of an event only. */
export async function once<T>(
  event: string,
  handler: EventCallback<T>,
  options: ListenOptions = {},
): Promise<UnlistenFn> {
  let unlisten: UnlistenFn | null = null;
  let fired = false;
  unlisten = await listen<T>(
    event,
    (e) => {
      if (fired) return;
      fired = true;
      unlisten?.();
      handler(e);
    },
    options,
  );
  return unlisten;
}

export function emit(event: string, payload?: unknown): Promise<void> {
  return invoke('plugin:event|emit', { event, payload: payload ?? null });
}

export function emitTo(target: EventTarget | string, event: string, payload?: unknown): Promise<void> {
  const t: EventTarget = typeof target === 'string' ? { kind: 'WebviewWindow', label: target } : target;
  return invoke('plugin:event|emit_to', { target: t, event, payload: payload ?? null });
}
