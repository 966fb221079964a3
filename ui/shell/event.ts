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
export async function listen<T>(event: string, handler: EventCallback<T>, options: ListenOptions = {}): Promise<UnlistenFn> {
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

export function emit(event: string, payload?: unknown): Promise<void> {
  return invoke('plugin:event|emit', { event, payload: payload ?? null });
}
