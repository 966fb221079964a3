import { describe, expect, it } from 'vitest';
import { formatDuration } from './useFormattedDuration';

describe('formatDuration', () => {
  it.each([
    [null, '00:00'],
    [undefined, '00:00'],
    [Number.NaN, '00:00'],
    [0, '00:00'],
    [59.9, '00:59'],
    [61, '01:01'],
    [205, '03:25'],
    [2710, '45:10'],
    [3599, '59:59'],
    [3599.999, '59:59'],
    [3600, '01:00:00'],
    [3723, '01:02:03'],
    [360000, '100:00:00'],
  ])('%s seconds read %s', (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });
});
