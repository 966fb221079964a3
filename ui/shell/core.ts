// The page's side of the command channel (docs/channel.md): commands go out as one JSON text through
// the `orvale` message handler and come back as a JSON envelope; events and callbacks come in through
// `window.__ORVALE__.dispatch`.
import { readBodyText, type BodyRead, type BodyReaderMessage } from './bodyRead';

export type InvokeArgs = Record<string, unknown>;

/** Sends one command text and yields the back end's reply (the envelope, as text). */
export type Channel = (message: string) => Promise<unknown>;

let channelOverride: Channel | null = null;

/** Replaces the channel (tests, and the development page without a back end). `null` restores the real one. */
export function setChannel(channel: Channel | null): void {
  channelOverride = channel;
}

function currentChannel(): Channel | null {
  if (channelOverride) return channelOverride;
  const handler = typeof window === 'undefined' ? undefined : window.webkit?.messageHandlers?.orvale;
  if (!handler) return null;
  return (message) => handler.postMessage(message);
}

function errorText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

/**
 * Calls a command ("plugin:<plugin>|<command>") with one argument object. Resolves with the command's
 * JSON value; rejects with the failure as plain text (never an Error object), so callers can show it
 * unchanged or compare it ("Playlist not found").
 */
export async function invoke<T = unknown>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  const channel = currentChannel();
  if (!channel) throw `The command channel is not available (${cmd})`;

  let reply: unknown;
  try {
    reply = await channel(JSON.stringify({ cmd, args }));
  } catch (reason) {
    throw errorText(reason);
  }

  let envelope: unknown;
  try {
    envelope = typeof reply === 'string' ? JSON.parse(reply) : reply;
  } catch {
    throw `Unreadable reply to ${cmd}`;
  }
  if (typeof envelope !== 'object' || envelope === null || !('ok' in envelope)) {
    throw `Unreadable reply to ${cmd}`;
  }
  const e = envelope as { ok: unknown; value?: unknown; error?: unknown; body?: unknown; parts?: unknown };
  if (e.ok === true && typeof e.body === 'string') {
    if (e.parts === undefined) return (await fetchBody(cmd, e.body, null)) as T;
    if (typeof e.parts !== 'number' || !Number.isSafeInteger(e.parts) || e.parts < 1) throw `Unreadable reply to ${cmd}`;
    return (await fetchBody(cmd, e.body, e.parts)) as T;
  }
  if (e.ok === true) return (e.value ?? null) as T;
  throw typeof e.error === 'string' ? e.error : errorText(e.error);
}

/**
 * A large value comes as the body of a request (docs/channel.md): to the loopback origin, whose requests
 * the web view's network process reads, so the program's main thread is not held while it travels, and
 * which sends it compressed (or, when that origin is not running, to the page's own origin). A large
 * array may come in `parts` bodies, `<url>/0` … `<url>/<parts - 1>`, each an array, read in parallel by
 * the body readers. Calls that shared one read on the back end are given the same address: it is fetched
 * and parsed once for all the calls waiting on it, and each is handed the same value (callers never
 * change it).
 */
const bodiesInFlight = new Map<string, Promise<unknown>>();

/**
 * The last large value read, by its address. The back end names an address again while it keeps the
 * text behind it unchanged (the library's kept read, asked for again by the refresh that follows the
 * page's start): the value the page already holds is handed over without fetching or parsing the text a
 * second time. Held weakly: once nothing else holds the value, the address is fetched again.
 */
let lastBody: { key: string; value: WeakRef<object> } | null = null;

function fetchBody(cmd: string, url: string, parts: number | null): Promise<unknown> {
  const key = `${cmd} ${url} ${parts ?? ''}`;
  const pending = bodiesInFlight.get(key);
  if (pending) return pending;
  const held = lastBody?.key === key ? lastBody.value.deref() : undefined;
  if (held !== undefined) return Promise.resolve(held);
  const body = parts === null ? readBody(cmd, url) : readParts(cmd, url, parts);
  bodiesInFlight.set(key, body);
  const settled = () => bodiesInFlight.delete(key);
  body.then((value) => {
    settled();
    if (typeof value === 'object' && value !== null) lastBody = { key, value: new WeakRef(value) };
  }, settled);
  return body;
}

function readFailure(cmd: string, failure: string | null): string {
  return failure === null ? `Unreadable reply to ${cmd}` : `Unreadable reply to ${cmd}: ${failure}`;
}

async function readBody(cmd: string, url: string): Promise<unknown> {
  const read = await readBodyText(url);
  if ('failure' in read) throw readFailure(cmd, read.failure);
  try {
    return JSON.parse(read.text) ?? null;
  } catch {
    throw `Unreadable reply to ${cmd}`;
  }
}

/** The parts' arrays joined in order; each part is parsed as soon as it is in, the first failure fails all. */
async function readParts(cmd: string, url: string, parts: number): Promise<unknown[]> {
  const arrays = await Promise.all(
    Array.from({ length: parts }, async (_, i) => {
      const read = await readPart(`${url}/${i}`);
      if ('failure' in read) throw readFailure(cmd, read.failure);
      let part: unknown;
      try {
        part = JSON.parse(read.text);
      } catch {
        throw `Unreadable reply to ${cmd}`;
      }
      if (!Array.isArray(part)) throw `Unreadable reply to ${cmd}`;
      return part as unknown[];
    }),
  );
  return ([] as unknown[]).concat(...arrays);
}

// ---- body readers --------------------------------------------------------------------------------
// Inflating and decoding the whole library (35 MB of text) holds one thread for most of a second:
// a few workers read the parts of a large value side by side, and the page only parses their texts.
// Each takes one part at a time, so the first parts are in (and parsed) while later ones are read.

const READERS = 4;

type PartJob = { url: string; done: (read: BodyRead) => void };
type Reader = { worker: Worker; ready: boolean; job: PartJob | null };

const readers: Reader[] = [];
const partsWaiting: PartJob[] = [];
/** Set when no worker can be made here or a reader's script did not load: the page reads parts itself. */
let readersFailed = typeof Worker === 'undefined';

function readPart(url: string): Promise<BodyRead> {
  if (readersFailed) return readBodyText(url);
  return new Promise((done) => {
    partsWaiting.push({ url, done });
    handOutParts();
  });
}

function handOutParts(): void {
  while (partsWaiting.length > 0) {
    if (readersFailed) {
      for (const job of partsWaiting.splice(0)) void readBodyText(job.url).then(job.done);
      return;
    }
    const reader = readers.find((r) => r.job === null) ?? (readers.length < READERS ? makeReader() : null);
    if (reader === null) {
      if (readersFailed) continue;
      return; // every reader is busy: the next to finish takes the next part
    }
    const job = partsWaiting.shift()!;
    reader.job = job;
    reader.worker.postMessage(job.url);
  }
}

function makeReader(): Reader | null {
  let worker: Worker;
  try {
    worker = new Worker(new URL('./bodyWorker.ts', import.meta.url));
  } catch (reason) {
    console.warn(`[shell] no body reader, the page reads large replies itself: ${errorText(reason)}`);
    readersFailed = true;
    return null;
  }
  const reader: Reader = { worker, ready: false, job: null };
  worker.addEventListener('message', (event: MessageEvent<BodyReaderMessage>) => {
    if ('ready' in event.data) {
      reader.ready = true;
      return;
    }
    const job = reader.job;
    reader.job = null;
    job?.done(event.data);
    handOutParts();
  });
  worker.addEventListener('error', (event) => {
    event.preventDefault();
    worker.terminate();
    const at = readers.indexOf(reader);
    if (at >= 0) readers.splice(at, 1);
    const job = reader.job;
    reader.job = null;
    if (!reader.ready) {
      // its script never ran, so nothing it was given was fetched: the page reads that part itself
      if (!readersFailed) console.warn('[shell] the body reader did not start, the page reads large replies itself');
      readersFailed = true;
      if (job) partsWaiting.unshift(job);
    } else if (job) {
      // the part may have been fetched already, and an address serves once: never fetched again
      job.done({ failure: (event instanceof ErrorEvent && event.message) || 'the body reader stopped' });
    }
    handOutParts();
  });
  readers.push(reader);
  return reader;
}

/**
 * Starts the body readers ahead of the first large reply (the library's, read as the page opens), so
 * that their start is not on its way. They are kept for the page's later large replies.
 */
export function prepareBodyReaders(): void {
  while (!readersFailed && readers.length < READERS) makeReader();
}

// ---- page-side callbacks -------------------------------------------------------------------------

type Callback = (data: unknown) => void;

const callbacks = new Map<number, Callback>();
let nextCallbackId = 1;

function bridgeGlobal(): OrvaleBridgeGlobal {
  if (!window.__ORVALE__) window.__ORVALE__ = {};
  return window.__ORVALE__;
}

/** Routes a delivery from the back end to its page-side handler. Exported for tests and the dev fake. */
export function dispatch(handler: number, json: string): void {
  const callback = callbacks.get(handler);
  if (!callback) return;
  let data: unknown;
  try {
    data = JSON.parse(json);
  } catch {
    console.error(`[shell] unreadable delivery for handler ${handler}`);
    return;
  }
  try {
    callback(data);
  } catch (err) {
    console.error(err);
  }
}

if (typeof window !== 'undefined') bridgeGlobal().dispatch = dispatch;

/** Registers a page-side callback and yields the number the back end calls it by. */
export function registerCallback(callback: Callback, once = false): number {
  const id = nextCallbackId++;
  callbacks.set(id, (data) => {
    if (once) callbacks.delete(id);
    callback(data);
  });
  return id;
}

export function unregisterCallback(id: number): void {
  callbacks.delete(id);
}

// ---- asset protocol ------------------------------------------------------------------------------

/** The loopback URL under which the back end serves a local audio or picture file. */
export function convertFileSrc(path: string): string {
  const base = (typeof window !== 'undefined' && window.__ORVALE__?.assetBase) || '';
  return `${base}/${encodeURIComponent(path)}`;
}
