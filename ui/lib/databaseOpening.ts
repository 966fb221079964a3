// The library database opens in the background at start-up, and the back end refuses a database
// command that comes before it is open. A refused call waits for the back end's word that the database
// is open (`DatabaseReady`) and is then sent again: the page never asks over and over while it opens.
import { invoke } from '../shell/core';
import { listen } from '../shell/event';
import * as logger from './logger';

export const DATABASE_READY_EVENT = 'DatabaseReady';

/** The shell's refusal of a database command while the library database is still opening. */
export function isDatabaseNotReady(error: unknown): boolean {
  return typeof error === 'string' && error.startsWith('state not managed for field `dbState`');
}

// The database was refused and has not been reported open since; calls made meanwhile wait first.
let opened: Promise<void> | null = null;
let opening = false;
// A call was answered by the database (not refused while it opens): no call waits for it any more.
let answered = false;
const watchers = new Set<() => void>();

function tellWatchers(): void {
  for (const watcher of watchers) watcher();
}

function setOpening(value: boolean): void {
  if (opening === value) return;
  opening = value;
  tellWatchers();
}

function setAnswered(): void {
  if (answered) return;
  answered = true;
  tellWatchers();
}

/** `call`, noted as answered by the database unless it was refused while the database opens. */
function noted<T>(call: Promise<T>): Promise<T> {
  return call.then(
    (value) => {
      setAnswered();
      return value;
    },
    (err: unknown) => {
      if (!isDatabaseNotReady(err)) setAnswered();
      throw err;
    },
  );
}

async function waitForTheWord(): Promise<void> {
  let heard!: () => void;
  const word = new Promise<void>((resolve) => {
    heard = resolve;
  });
  let unlisten: (() => void) | null = null;
  try {
    unlisten = await listen(DATABASE_READY_EVENT, () => heard());
    // The word may have gone out before the listener was in place: one cheap read tells.
    await invoke('plugin:database|has_compilations').then(heard, (err: unknown) => {
      if (!isDatabaseNotReady(err)) heard();
    });
  } catch (err) {
    // not heard: the call is sent again at once, and a second refusal fails it
    logger.error(String(err));
    heard();
  }
  await word;
  unlisten?.();
  setOpening(false);
}

/** Resolves once the library database is open; at once when no call was refused since it opened. */
export function databaseOpened(): Promise<void> {
  return opened ?? Promise.resolve();
}

/**
 * Runs `send` (or takes `sent`, a call already made); when the database is still opening, waits until
 * it is open and runs `send` once more.
 */
export async function whenDatabaseOpen<T>(send: () => Promise<T>, sent?: Promise<T>): Promise<T> {
  try {
    if (sent) return await noted(sent);
    await databaseOpened();
    return await noted(send());
  } catch (err) {
    if (!isDatabaseNotReady(err)) throw err;
    // what the page would have shown: kept in the log
    logger.warn(err as string);
    if (!opening) {
      setOpening(true);
      opened = waitForTheWord();
    }
    await databaseOpened();
    return noted(send());
  }
}

/** True while a database call waits for the library database to open. */
export function isDatabaseOpening(): boolean {
  return opening;
}

/** True once the library database answered a call: from then on no call waits for it to open. */
export function hasDatabaseAnswered(): boolean {
  return answered;
}

/** Calls `watcher` whenever isDatabaseOpening or hasDatabaseAnswered changes; yields the function that stops it. */
export function watchDatabaseOpening(watcher: () => void): () => void {
  watchers.add(watcher);
  return () => watchers.delete(watcher);
}

export function resetDatabaseOpeningForTests(): void {
  opened = null;
  opening = false;
  answered = false;
}
