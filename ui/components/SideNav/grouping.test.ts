import { describe, expect, it } from 'vitest';
import { groupByInitial, groupKey } from './grouping';

describe('groupKey', () => {
  it.each([
    ['Abba', 'A'],
    ['ábaco', 'A'],
    ['Øystein', 'O'],
    ['zed', 'Z'],
    ['10cc', '#'],
    ['!!!', '#'],
    ['Кино', '#'],
    ['坂本龍一', '#'],
    ['🎵 tune', '#'],
    // upper-cased to "SS": the first unit decides
    ['ß', 'S'],
    ['', '#'],
  ])('%j goes under %j', (label, key) => {
    expect(groupKey(label)).toBe(key);
  });
});

describe('groupByInitial', () => {
  it('orders groups by their first entry and keeps entries in order', () => {
    const groups = groupByInitial(['Abba', 'Zed', 'ábaco', '10cc'], (label) => label);
    expect([...groups]).toEqual([
      ['A', ['Abba', 'ábaco']],
      ['Z', ['Zed']],
      ['#', ['10cc']],
    ]);
  });
});
