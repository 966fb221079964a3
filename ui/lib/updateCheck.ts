// The manual update check: asks the maker's web site for the latest version and says the outcome in a
// toast. It downloads and runs nothing: one HTTPS GET of a small JSON document, bounded in time and size.
import semver from 'semver';
import { getVersion } from '../shell/app';
import { t } from './i18n';
import { MAKER_WEB_ORIGIN } from './maker';
import { logAndNotify, toastManager } from './toast';

export const UPDATE_ENDPOINT_PATH = '/api/version';
export const UPDATE_TIMEOUT_MS = 10_000;
/** A version document is a few hundred bytes; anything far larger is not one. */
export const UPDATE_MAX_BYTES = 64 * 1024;

export const UPDATE_STATUS_FAILURE = '无法获取版本信息。';
export const UPDATE_FAILURE_CONTEXT = `检查更新失败，请稍后前往 ${new URL(MAKER_WEB_ORIGIN).host} 查看最新版本`;

export type CheckForUpdateOptions = { silentFail?: boolean };

export type UpdateCheckDependencies = {
  fetch?: typeof fetch;
  timeoutMs?: number;
};

/** Ends the check quietly (a non-2xx answer under `silentFail`). */
class QuietStop extends Error {}

/** The endpoint on the maker's site; only ever HTTPS. */
export function updateEndpoint(origin: string = MAKER_WEB_ORIGIN): string {
  const url = new URL(UPDATE_ENDPOINT_PATH, origin);
  if (url.protocol !== 'https:') throw new Error(`The update address is not HTTPS: ${url.href}`);
  return url.href;
}

function usable(value: unknown): boolean {
  return value !== undefined && value !== null && value !== '' && value !== false && value !== 0;
}

/**
 * The latest version a document names: its `version` when usable, else its `tag_name` when usable, else
 * the document itself. An empty document (JSON null) is no answer at all and fails.
 */
export function latestVersionOf(document: unknown): unknown {
  if (document === null || document === undefined) throw new Error('The version document is empty');
  if (typeof document === 'object' && !Array.isArray(document)) {
    const record = document as Record<string, unknown>;
    if (usable(record.version)) return record.version;
    if (usable(record.tag_name)) return record.tag_name;
  }
  return document;
}

/** True when `latest` is a valid semantic version (blanks around and one leading "v" allowed) above `current`. */
export function isNewerVersion(latest: unknown, current: string): boolean {
  if (typeof latest !== 'string') return false;
  const parsed = semver.parse(latest.trim());
  if (parsed === null) return false;
  const running = semver.parse(current.trim());
  if (running === null) throw new Error(`The running version is not a semantic version: ${current}`);
  return semver.gt(parsed, running);
}

/** The body as text, failing once it grows past the limit instead of holding it all. */
async function readLimited(response: Response, limit: number): Promise<string> {
  const declared = Number(response.headers.get('content-length'));
  if (Number.isFinite(declared) && declared > limit) {
    throw new Error(`The version document is too large (${declared} bytes)`);
  }
  if (response.body === null) return '';
  const reader = response.body.getReader();
  const chunks: Uint8Array[] = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.byteLength;
    if (size > limit) {
      await reader.cancel().catch(() => undefined);
      throw new Error(`The version document is too large (over ${limit} bytes)`);
    }
    chunks.push(value);
  }
  const bytes = new Uint8Array(size);
  let offset = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, offset);
    offset += chunk.byteLength;
  }
  return new TextDecoder().decode(bytes);
}

async function fetchLatestVersion(deps: UpdateCheckDependencies, silentFail: boolean): Promise<unknown> {
  const doFetch = deps.fetch ?? globalThis.fetch.bind(globalThis);
  const controller = new AbortController();
  const timeoutMs = deps.timeoutMs ?? UPDATE_TIMEOUT_MS;
  const timer = setTimeout(() => controller.abort(), timeoutMs);
  // a failure caused by the time limit says so
  const orTimedOut = (err: unknown) => (controller.signal.aborted ? new Error(`No answer within ${timeoutMs / 1000} s`) : err);
  try {
    let response: Response;
    try {
      response = await doFetch(updateEndpoint(), {
        method: 'GET',
        credentials: 'omit',
        signal: controller.signal,
      });
    } catch (err) {
      throw orTimedOut(err);
    }
    if (!response.ok) {
      if (silentFail) throw new QuietStop();
      throw new Error(UPDATE_STATUS_FAILURE);
    }
    let text: string;
    try {
      text = await readLimited(response, UPDATE_MAX_BYTES);
    } catch (err) {
      throw orTimedOut(err);
    }
    let document: unknown;
    try {
      document = JSON.parse(text);
    } catch {
      throw new Error('The version document is not JSON');
    }
    return latestVersionOf(document);
  } finally {
    clearTimeout(timer);
  }
}

/**
 * Checks for a newer version and shows the outcome; resolves once it has been shown. Only a failure to
 * read the running version rejects; every failure of the request is logged (a warning) and toasted.
 */
export async function checkForUpdate(options: CheckForUpdateOptions = {}, deps: UpdateCheckDependencies = {}): Promise<void> {
  const silentFail = options.silentFail === true;
  const currentVersion = await getVersion();
  try {
    const latest = await fetchLatestVersion(deps, silentFail);
    if (isNewerVersion(latest, currentVersion)) {
      toastManager.add({
        title: t({
          id: '36dAFs',
          message: '发现 Orvale 新版本 {latestVersion}，请前往 Orvale 官方网站下载。',
          values: { latestVersion: String(latest) },
        }),
        type: 'success',
      });
    } else if (!silentFail) {
      toastManager.add({
        title: t({ id: 'VPEd7H', message: 'Orvale {currentVersion} 已是最新版本。', values: { currentVersion } }),
        type: 'success',
      });
    }
  } catch (err) {
    if (err instanceof QuietStop) return;
    logAndNotify(err, UPDATE_FAILURE_CONTEXT, true, silentFail);
  }
}
