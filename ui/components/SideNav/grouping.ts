import { foldAccents } from '../../lib/foldAccents';

/** The group of an entry: its first letter, accent-folded and upper-cased, when A to Z; "#" otherwise. */
export function groupKey(label: string): string {
  if (label === '') return '#';
  const letter = foldAccents(label.charAt(0)).toUpperCase();
  const code = letter.charCodeAt(0);
  return code >= 65 && code <= 90 ? letter.charAt(0) : '#';
}

/** Entries grouped by key; groups in the order their first entries come, entries in their order. */
export function groupByInitial<T>(entries: readonly T[], labelOf: (entry: T) => string): Map<string, T[]> {
  const groups = new Map<string, T[]>();
  for (const entry of entries) {
    const key = groupKey(labelOf(entry));
    let group = groups.get(key);
    if (!group) {
      group = [];
      groups.set(key, group);
    }
    group.push(entry);
  }
  return groups;
}
