// Lint of the seven message catalogs: same ids, valid messages, the English arguments and tags kept.
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { compileCatalog, parsePo, type PoEntry } from '../build/po';

const CODES = ['en', 'es', 'fr', 'ja', 'ru', 'zh-CN', 'zh-TW'];
const read = (code: string) => parsePo(readFileSync(join(__dirname, `${code}.po`), 'utf8'));
const catalogs = Object.fromEntries(CODES.map((code) => [code, read(code)])) as Record<string, PoEntry[]>;
const english = new Map(catalogs.en!.map((e) => [e.id, e.message]));

// Messages whose text is the same in every catalog.
const SHARED = ['CIhgys', 'CyNRRD', 'Jikld7', 'S1P9vL', 'VPEd7H', '36dAFs', 'rE0Ya-'];

type Shape = { args: string[]; tags: string[]; plurals: Record<string, string[]> };

/** The arguments, numbered tags and plural categories of an ICU message. */
function shape(message: string): Shape {
  const args = new Set<string>();
  const plurals: Record<string, string[]> = {};
  const walk = (parts: unknown[]) => {
    for (const part of parts) {
      if (!Array.isArray(part)) continue;
      const [name, type, choices] = part as [string, string?, Record<string, unknown>?];
      args.add(name);
      if (type === 'plural' && choices) {
        plurals[name] = Object.keys(choices)
          .filter((k) => k !== 'offset')
          .sort();
        for (const [k, form] of Object.entries(choices)) if (k !== 'offset') walk(form as unknown[]);
      }
    }
  };
  walk(compileCatalog([{ id: 'x', message, line: 0 }]).x as unknown[]);
  const tags = [...message.matchAll(/<\/?\d+>/g)].map((m) => m[0]).sort();
  return { args: [...args].sort(), tags, plurals };
}

describe('message catalogs', () => {
  it('English holds the 153 ids, each six URL-safe characters', () => {
    expect(english.size).toBe(153);
    for (const id of english.keys()) expect(id).toMatch(/^[A-Za-z0-9_-]{6}$/);
  });

  it('English ids are the hashes of their texts', () => {
    // Texts naming the product were re-worded after their ids were fixed, and two texts are ours:
    // their ids stay as they are.
    const hashId = (text: string) => createHash('sha256').update(`${text}\u001f`).digest('base64url').slice(0, 6);
    const mismatched = [...english].filter(([id, text]) => hashId(text) !== id).map(([id]) => id);
    expect(mismatched.sort()).toEqual(['36dAFs', '6XIcLt', 'S1P9vL', 'VPEd7H', 'rE0Ya-', 'uKG3XI', 'vX3xcN'].sort());
  });

  describe.each(CODES)('%s', (code) => {
    const entries = catalogs[code]!;

    it('has exactly the English ids, each with a text', () => {
      expect(entries.map((e) => e.id).sort()).toEqual([...english.keys()].sort());
      for (const e of entries) expect(e.message.trim()).not.toBe('');
    });

    it('compiles', () => {
      expect(() => compileCatalog(entries)).not.toThrow();
    });

    it('keeps the English arguments and tags', () => {
      for (const { id, message } of entries) {
        const expected = shape(english.get(id)!);
        const actual = shape(message);
        expect({ id, args: actual.args, tags: actual.tags }).toEqual({ id, args: expected.args, tags: expected.tags });
        expect(Object.keys(actual.plurals).sort()).toEqual(Object.keys(expected.plurals).sort());
      }
    });

    it('uses the plural categories of its language', () => {
      const categories = code === 'ru' ? ['few', 'many', 'one'] : ['one', 'other'];
      for (const { message } of entries) {
        for (const forms of Object.values(shape(message).plurals)) expect(forms).toEqual(categories);
      }
    });

    it('carries the shared texts unchanged', () => {
      for (const id of SHARED) expect(entries.find((e) => e.id === id)!.message).toBe(english.get(id));
    });
  });
});

describe('parsePo', () => {
  it('joins continued strings and reads escapes', () => {
    const po = 'msgid ""\nmsgstr ""\n"Language: fr\\n"\n\n#. note\nmsgid "abcdef"\nmsgstr "Say "\n"\\"hi\\"\\n"\n';
    expect(parsePo(po)).toEqual([{ id: 'abcdef', message: 'Say "hi"\n', line: 6 }]);
  });

  it.each([
    ['a duplicate id', 'msgid "a"\nmsgstr "x"\n\nmsgid "a"\nmsgstr "y"\n', /duplicate id a/],
    ['an entry without text', 'msgid "a"\n', /without msgid or msgstr/],
    ['an unquoted value', 'msgid a\nmsgstr "x"\n', /cannot read/],
  ])('refuses %s', (_, po, error) => {
    expect(() => parsePo(po)).toThrow(error);
  });

  it('refuses a message that is not valid ICU, naming its id', () => {
    expect(() => compileCatalog([{ id: 'broken', message: '{0, plural, one {#}', line: 1 }])).toThrow(/^broken:/);
  });
});
