// Reading the gettext PO catalogs and compiling their ICU messages at build time. Each entry's
// msgid is the message id; its msgstr holds the message in ICU MessageFormat.
import { compileMessageOrThrow, type CompiledMessage } from '@lingui/message-utils/compileMessage';

export type PoEntry = { id: string; message: string; line: number };

function unquote(text: string, line: number): string {
  const m = /^"(.*)"$/.exec(text);
  if (!m) throw new Error(`line ${line}: expected a quoted string`);
  return m[1]!.replace(/\\(.)/g, (_, c: string) => {
    switch (c) {
      case 'n':
        return '\n';
      case 't':
        return '\t';
      case '"':
      case '\\':
        return c;
      default:
        throw new Error(`line ${line}: unknown escape \\${c}`);
    }
  });
}

/** The entries of a PO file, in file order; the header entry (empty msgid) is left out. */
export function parsePo(text: string): PoEntry[] {
  const entries: PoEntry[] = [];
  const seen = new Set<string>();
  let current: { id?: string; message?: string; line: number } | null = null;
  let field: 'id' | 'message' | null = null;

  const finish = () => {
    if (!current) return;
    if (current.id === undefined || current.message === undefined) {
      throw new Error(`line ${current.line}: entry without msgid or msgstr`);
    }
    if (current.id !== '') {
      if (seen.has(current.id)) throw new Error(`line ${current.line}: duplicate id ${current.id}`);
      seen.add(current.id);
      entries.push({ id: current.id, message: current.message, line: current.line });
    }
    current = null;
    field = null;
  };

  text.split(/\r?\n/).forEach((raw, index) => {
    const line = index + 1;
    const s = raw.trim();
    if (s === '' || s.startsWith('#')) {
      if (s === '') finish();
      return;
    }
    const keyword = /^(msgctxt|msgid_plural|msgid|msgstr(?:\[\d+\])?)\s+(".*")$/.exec(s);
    if (keyword) {
      const [, key, value] = keyword;
      if (key === 'msgid') {
        finish();
        current = { id: unquote(value!, line), line };
        field = 'id';
      } else if (key === 'msgstr') {
        if (!current || current.id === undefined) throw new Error(`line ${line}: msgstr without msgid`);
        current.message = unquote(value!, line);
        field = 'message';
      } else {
        throw new Error(`line ${line}: ${key} is not used in these catalogs`);
      }
      return;
    }
    if (s.startsWith('"') && current && field) {
      current[field] = (current[field] ?? '') + unquote(s, line);
      return;
    }
    throw new Error(`line ${line}: cannot read "${s}"`);
  });
  finish();
  return entries;
}

/** Compiles every message; a message that is not valid ICU fails with its id. Plain texts become one-part lists. */
export function compileCatalog(entries: PoEntry[]): Record<string, CompiledMessage> {
  const messages: Record<string, CompiledMessage> = {};
  for (const entry of entries) {
    if (entry.message === '') throw new Error(`${entry.id}: empty message`);
    try {
      messages[entry.id] = compileMessageOrThrow(entry.message);
    } catch (err) {
      throw new Error(`${entry.id}: ${(err as Error).message}`, { cause: err });
    }
  }
  return messages;
}

/** The JavaScript module a catalog is built into: its compiled messages exported as `messages`. */
export function catalogModule(poText: string): string {
  const messages = compileCatalog(parsePo(poText));
  return `export const messages = JSON.parse(${JSON.stringify(JSON.stringify(messages))});\n`;
}
