import { describe, expect, it, vi } from 'vitest';
import { callerLocation, printRecord, stripAnsi } from './logger';

describe('callerLocation', () => {
  it.each([
    [
      'WebKit frames',
      'send@orvale://localhost/assets/index.js:1:10\ninfo@orvale://localhost/assets/index.js:1:20\ngetPlaylist@orvale://localhost/assets/index.js:12:345',
      'getPlaylist@orvale://localhost/assets/index.js:12:345',
    ],
    [
      'V8 frames',
      'Error\n    at send (/ui/lib/logger.ts:3:1)\n    at info (/ui/lib/logger.ts:4:1)\n    at timed (/ui/lib/DatabaseBridge.ts:9:5)',
      'timed@/ui/lib/DatabaseBridge.ts:9:5',
    ],
    ['an anonymous V8 frame', 'Error\n    at a (f:1:1)\n    at b (f:2:2)\n    at /ui/x.ts:7:8', '@/ui/x.ts:7:8'],
  ])('reads %s', (_, stack, expected) => {
    expect(callerLocation(stack, 2)).toBe(expected);
  });

  it('gives nothing without a stack', () => {
    expect(callerLocation(undefined, 2)).toBeUndefined();
  });
});

describe('log forwarding', () => {
  it('strips colour and cursor sequences', () => {
    expect(stripAnsi('\u001b[1m\u001b[32mINFO\u001b[0m Config updated\u001b[2K')).toBe('INFO Config updated');
  });

  it.each([
    [1, 'log'],
    [2, 'debug'],
    [3, 'info'],
    [4, 'warn'],
    [5, 'error'],
  ] as const)('prints level %i with console.%s', (level, method) => {
    const target = { log: vi.fn(), debug: vi.fn(), info: vi.fn(), warn: vi.fn(), error: vi.fn() };
    printRecord({ level, message: '\u001b[31mline\u001b[0m' }, target as unknown as Console);
    expect(target[method]).toHaveBeenCalledWith('line');
    const others = Object.entries(target).filter(([name]) => name !== method);
    for (const [, fn] of others) expect(fn).not.toHaveBeenCalled();
  });
});
