// The library's tracks asked for the moment a page opened on the library view starts, before the rest
// of the page's script has even loaded: the whole library takes the longest of anything the page waits
// for, and asking for it only once the view's route loads would leave the channel idle meanwhile.
// The first getAllTracks of the page then takes that answer (DatabaseBridge).
import { invoke } from '../shell/core';

const COMMAND = 'plugin:database|get_all_tracks';

let started: Promise<unknown> | null = null;

/** True when the address fragment `hash` opens the library view. */
export function opensLibrary(hash: string): boolean {
  const path = hash.replace(/^#/, '').split('?')[0];
  return path === '/library' || path === '/library/';
}

/** Sends get_all_tracks now when the page opens on the library view (`hash`: the address fragment). */
export function startLibraryRead(hash: string): void {
  if (started !== null || !opensLibrary(hash)) return;
  started = invoke(COMMAND);
  // its failure is the taker's to see; until taken, it is nobody's
  started.catch(() => undefined);
}

/**
 * The answer started when the page opened, handed out once; null when there is none or it was taken.
 * A failed early read is not final: the taker asks again, as it would have without it.
 */
export function takeLibraryRead<T>(): Promise<T> | null {
  const answer = started;
  started = null;
  return answer === null ? null : (answer.catch(() => invoke<T>(COMMAND)) as Promise<T>);
}
