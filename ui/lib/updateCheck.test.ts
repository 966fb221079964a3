import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { setChannel } from '../shell/core';
import { LogLevel } from '../shell/log';
import { CommandError, fakeBackend } from '../test/fakeChannel';
import { loadLanguage } from './i18n';
import { toastManager } from './toast';
import { UPDATE_FAILURE_CONTEXT, UPDATE_MAX_BYTES, checkForUpdate, latestVersionOf, updateEndpoint } from './updateCheck';

beforeAll(() => loadLanguage('en'));

afterEach(() => {
  setChannel(null);
  vi.restoreAllMocks();
});

const newer = (v: string) => `发现 Orvale 新版本 ${v}，请前往 Orvale 官方网站下载。`;
const upToDate = 'Orvale 1.0.0 已是最新版本。';
const failure = (message: string) => `${UPDATE_FAILURE_CONTEXT}: ${message}`;

/** A fetch that answers once with the given body and status, recording what it was asked. */
function answering(body: string, init: ResponseInit = { status: 200 }) {
  return vi.fn(async (_url: string | URL | Request, _init?: RequestInit) => new Response(body, init));
}

async function check(fetch: typeof globalThis.fetch, options = {}, timeoutMs?: number) {
  const backend = fakeBackend({ 'plugin:app|version': () => '1.0.0' });
  const add = vi.spyOn(toastManager, 'add');
  await checkForUpdate(options, { fetch, ...(timeoutMs === undefined ? {} : { timeoutMs }) });
  await vi.waitFor(() => undefined);
  return { add, toasts: add.mock.calls.map(([toast]) => [toast.type, toast.title]), backend };
}

describe('checkForUpdate outcomes', () => {
  it.each([
    ['a newer version', { version: '1.2.0' }, ['success', newer('1.2.0')]],
    ['a tag with its v, named as received', { tag_name: 'v1.2.0' }, ['success', newer('v1.2.0')]],
    ['an empty version falling back to the tag', { version: '', tag_name: '2.0.0' }, ['success', newer('2.0.0')]],
    ['a bare JSON text', '1.0.1', ['success', newer('1.0.1')]],
    ['blanks around the version', { version: ' 1.0.1 ' }, ['success', newer(' 1.0.1 ')]],
    ['the same version', { version: '1.0.0' }, ['success', upToDate]],
    ['a pre-release of it', { version: '1.0.0-beta' }, ['success', upToDate]],
    ['build metadata only', { version: '1.0.0+7' }, ['success', upToDate]],
    ['a number', { version: 2 }, ['success', upToDate]],
    ['an object', { version: { major: 9 } }, ['success', upToDate]],
    ['no usable member', { version: false, tag_name: 0 }, ['success', upToDate]],
    ['an older version', { version: '0.9.0' }, ['success', upToDate]],
  ])('%s', async (_, document, toast) => {
    const { toasts } = await check(answering(JSON.stringify(document)));
    expect(toasts).toEqual([toast]);
  });

  it.each([
    ['status 404', answering('{"version":"9.0.0"}', { status: 404 }), '无法获取版本信息。'],
    ['a body that is not JSON', answering('<html>'), 'The version document is not JSON'],
    ['JSON null', answering('null'), 'The version document is empty'],
    [
      'an oversized body',
      answering(JSON.stringify({ version: '9.0.0', pad: 'x'.repeat(UPDATE_MAX_BYTES) })),
      `The version document is too large (over ${UPDATE_MAX_BYTES} bytes)`,
    ],
    [
      'an oversized declared length',
      answering('{}', { status: 200, headers: { 'content-length': String(UPDATE_MAX_BYTES + 1) } }),
      `The version document is too large (${UPDATE_MAX_BYTES + 1} bytes)`,
    ],
    ['an unreachable site', vi.fn(async () => Promise.reject(new TypeError('Failed to fetch'))), 'Failed to fetch'],
  ])('reports %s as a warning and a danger toast', async (_, fetch, message) => {
    const { toasts, backend } = await check(fetch);
    expect(toasts).toEqual([['danger', failure(message)]]);
    await vi.waitFor(() => expect(backend.logLines()).toContainEqual({ level: LogLevel.Warn, message: failure(message) }));
  });

  it('gives up on a site that never answers', async () => {
    const hanging = vi.fn(
      (_url: string | URL | Request, init?: RequestInit) =>
        new Promise<Response>((_, reject) => init?.signal?.addEventListener('abort', () => reject(new Error('aborted')))),
    );
    const { toasts } = await check(hanging, {}, 20);
    expect(toasts).toEqual([['danger', failure('No answer within 0.02 s')]]);
  });

  it('sends one plain HTTPS GET to the maker site, without credentials', async () => {
    const fetch = answering('{"version":"1.0.0"}');
    await check(fetch);
    expect(fetch).toHaveBeenCalledOnce();
    const [url, init] = fetch.mock.calls[0]!;
    expect(url).toBe('https://orvale.app/api/version');
    expect(init).toMatchObject({ method: 'GET', credentials: 'omit' });
    expect(init).not.toHaveProperty('headers');
  });

  it('rejects before any request when the running version cannot be read', async () => {
    fakeBackend({
      'plugin:app|version': () => {
        throw new CommandError('no version');
      },
    });
    const fetch = answering('{}');
    await expect(checkForUpdate({}, { fetch })).rejects.toBe('no version');
    expect(fetch).not.toHaveBeenCalled();
  });

  it.each([
    ['a non-2xx answer ends quietly', answering('', { status: 500 }), []],
    ['no up-to-date toast', answering('{"version":"1.0.0"}'), []],
    ['a newer version is still announced', answering('{"version":"3.0.0"}'), [['success', newer('3.0.0')]]],
    ['a failure is only logged', answering('nope'), []],
  ])('silentFail: %s', async (_, fetch, toasts) => {
    expect((await check(fetch, { silentFail: true })).toasts).toEqual(toasts);
  });
});

describe('update check parts', () => {
  it('refuses an address that is not HTTPS', () => {
    expect(() => updateEndpoint('http://orvale.app')).toThrow('not HTTPS');
    expect(updateEndpoint('https://example.org/sub/')).toBe('https://example.org/api/version');
  });

  it('takes the whole document when it has no usable member', () => {
    expect(latestVersionOf(['1.2.0'])).toEqual(['1.2.0']);
    expect(latestVersionOf({ version: null, tag_name: '' })).toEqual({ version: null, tag_name: '' });
  });
});
