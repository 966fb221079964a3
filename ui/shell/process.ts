import { invoke } from './core';

/** Restarts the program. */
export function relaunch(): Promise<void> {
  return invoke('plugin:process|restart');
}
