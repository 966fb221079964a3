// The page's side of the command channel (docs/channel.md): commands go out as one JSON text through
// the `orvale` message handler and come back as a JSON envelope; events and callbacks come in through
// `window.__ORVALE__.dispatch`.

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
  const e = envelope as { ok: unknown; value?: unknown; error?: unknown; body?: unknown };
  if (e.ok === true && typeof e.body === 'string') return (await fetchBody(cmd, e.body)) as T;
  if (e.ok === true) return (e.value ?? null) as T;
  throw typeof e.error === 'string' ? e.error : errorText(e.error);
}

/** A body's text; a gzip file (the loopback origin's way of sending a large value) is inflated on the way. */
function bodyText(response: Response): Promise<string> {
  const gzip = response.headers.get('content-type') === 'application/gzip';
  if (!gzip || response.body === null) return response.text();
  return new Response(response.body.pipeThrough(new DecompressionStream('gzip'))).text();
}

/**
 * A large value comes as the body of a request (docs/channel.md): to the loopback origin, whose requests
 * the web view's network process reads, so the program's main thread is not held while it travels, and
 * which sends it compressed (or, when that origin is not running, to the page's own origin). Calls that
 * shared one read on the back end are given the same address: it is fetched and parsed once for all the
 * calls waiting on it, and each is handed the same value (callers never change it).
 */
const bodiesInFlight = new Map<string, Promise<unknown>>();

function fetchBody(cmd: string, url: string): Promise<unknown> {
  const key = `${cmd} ${url}`;
  const pending = bodiesInFlight.get(key);
  if (pending) return pending;
  const body = readBody(cmd, url);
  bodiesInFlight.set(key, body);
  const settled = () => bodiesInFlight.delete(key);
  body.then(settled, settled);
  return body;
}

async function readBody(cmd: string, url: string): Promise<unknown> {
  let text: string;
  try {
    const response = await fetch(url);
    if (!response.ok) throw `Unreadable reply to ${cmd}`;
    text = await bodyText(response);
  } catch (reason) {
    throw typeof reason === 'string' ? reason : `Unreadable reply to ${cmd}: ${errorText(reason)}`;
  }
  try {
    return JSON.parse(text) ?? null;
  } catch {
    throw `Unreadable reply to ${cmd}`;
  }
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
