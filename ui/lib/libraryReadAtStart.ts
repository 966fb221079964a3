// The library's tracks asked for the moment a page that opens on the library view starts, before the
// rest of the page's script has even been evaluated: the whole library takes the longest of anything
// the page waits for, and asking for it only once the view's route loads would leave the channel idle
// meanwhile. The page's first getAllTracks takes that answer while it is still on its way
// (DatabaseBridge), as any call shares one on its way; once arrived it is dropped, never served late.
import { invoke, prepareBodyReaders } from '../shell/core';
import { isDatabaseNotReady } from './databaseOpening';

const COMMAND = 'plugin:database|get_all_tracks';

let started: Promise<unknown> | null = null;
let arrived = false;

/**
 * True when the page opens on the library view: its address fragment `hash` names it, or the page has
 * none and the start view `startView` (the injected settings' `default_view`) is the library, since the
 * back end sends a page loaded without a fragment to the start view once it has loaded.
 */
export function opensLibrary(hash: string, startView: string | undefined): boolean {
  const path = hash.replace(/^#/, '').split('?')[0];
  if (path === '') return startView === 'Library';
  return path === '/library' || path === '/library/';
}

/** Sends get_all_tracks now when the page opens on the library view (see opensLibrary). */
export function startLibraryRead(hash: string, startView: string | undefined): void {
  if (started !== null || !opensLibrary(hash, startView)) return;
  const answer = invoke(COMMAND);
  started = answer;
  // the library comes in parts, read by workers: they start while the back end reads it
  prepareBodyReaders();
  const settle = () => {
    arrived = true;
  };
  // its failure is the taker's to see; until taken, it is nobody's
  answer.then(settle, settle);
}

/**
 * The answer started when the page opened, handed out once while it is on its way; null when there is
 * none, it was taken, or it has arrived already. A failed early read is not final: the taker asks
 * again, as it would have without it; a refusal while the database opens is the taker's to wait out.
 */
export function takeLibraryRead<T>(): Promise<T> | null {
  const answer = started;
  started = null;
  if (answer === null || arrived) return null;
  return answer.catch((err: unknown) => {
    if (isDatabaseNotReady(err)) throw err;
    return invoke<T>(COMMAND);
  }) as Promise<T>;
}
