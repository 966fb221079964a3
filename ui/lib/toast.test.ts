import { afterEach, describe, expect, it, vi } from 'vitest';
import { errorMessage, logAndNotify, toastManager } from './toast';
import { setChannel } from '../shell/core';
import { fakeBackend } from '../test/fakeChannel';
import { LogLevel } from '../shell/log';

afterEach(() => {
  setChannel(null);
  vi.restoreAllMocks();
});

describe('logAndNotify', () => {
  it.each([
    ['a back-end text', ['Playlist not found'], LogLevel.Error, 'Playlist not found', true],
    [
      'a context and an error object',
      [new Error('disk full'), 'Something wrong happened when updating the track'],
      LogLevel.Error,
      'Something wrong happened when updating the track: disk full',
      true,
    ],
    ['asWarning', ['offline', 'Update check', true], LogLevel.Warn, 'Update check: offline', true],
    ['silent', ['quiet', null, false, true], LogLevel.Error, 'quiet', false],
    ['a value that is no text', [{ code: 3 }], LogLevel.Error, '{"code":3}', true],
    ['a number', [42], LogLevel.Error, '42', true],
  ] as const)('reports %s', async (_, args, level, message, toasted) => {
    const backend = fakeBackend();
    const add = vi.spyOn(toastManager, 'add');
    (logAndNotify as (...a: unknown[]) => void)(...args);
    await vi.waitFor(() => expect(backend.logLines()).toEqual([{ level, message }]));
    if (toasted) expect(add).toHaveBeenCalledExactlyOnceWith({ title: message, type: 'danger' });
    else expect(add).not.toHaveBeenCalled();
  });

  it('never fails, even without a back end', () => {
    setChannel(null);
    expect(() => logAndNotify('lost')).not.toThrow();
  });

  it('takes the message of an error object', () => {
    expect(errorMessage(new TypeError('bad'))).toBe('bad');
  });
});
