// Every text the sources show is written with its English beside its id, as en.po has it.
import { readFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { describe, expect, it } from 'vitest';
import { parsePo } from '../build/po';
import { findTextProblems, interfaceSources } from '../build/sourceTexts';

const UI = join(__dirname, '..');
const english = new Map(parsePo(readFileSync(join(__dirname, 'en.po'), 'utf8')).map((e) => [e.id, e.message]));

describe('texts in the sources', () => {
  it('each id has its English from en.po beside it', () => {
    const sources = interfaceSources(UI);
    expect(sources.length).toBeGreaterThan(50);
    const problems = sources.flatMap((path) =>
      findTextProblems(path, readFileSync(path, 'utf8'), english).map((p) => `${relative(UI, path)}:${p.line}: ${p.problem}`),
    );
    expect(problems).toEqual([]);
  });
});

describe('findTextProblems', () => {
  const sample = new Map([
    ['T91vKp', 'Play'],
    ['gcguP-', 'The playlist "{name}" was created'],
    ['Bs7JgS', 'You can add tracks from the <0>library view</0>'],
  ]);
  const check = (source: string, fileName = 'sample.tsx') => findTextProblems(fileName, source, sample).map((p) => p.problem);

  it.each([
    ["t({ id: 'T91vKp', message: 'Play' })"],
    ["i18n._({ id: 'gcguP-', message: 'The playlist \"{name}\" was created', values: { name } })"],
    ['const TABS = [{ to: "/x", label: { id: "T91vKp", message: "Play" } }];'],
    ['<Trans id="Bs7JgS" message="You can add tracks from the <0>library view</0>" components={{ 0: <a /> }} />'],
    ['<Trans id="gcguP-" message={\'The playlist "{name}" was created\'} values={{ name }} />'],
    // ids held elsewhere and words that are no ids are not texts of the catalog
    ['i18n._(column.title)'],
    ["track.id === 'T91vKq' && log({ id: track.id, message: error })"],
  ])('accepts %s', (source) => {
    expect(check(source)).toEqual([]);
  });

  it.each([
    ["t('T91vKp')", 'the id T91vKp is written without its English ("Play")'],
    ["i18n._('T91vKp', { 0: n })", 'the id T91vKp is written without its English ("Play")'],
    ["t(paused ? 'T91vKp' : other)", 'the id T91vKp is written without its English ("Play")'],
    ["const NAV = [{ label: 'T91vKp', to: '/library' }];", 'the id T91vKp is written without its English ("Play")'],
    ["t({ id: 'T91vKp' })", 'the id T91vKp is written without its English ("Play")'],
    [
      '<Trans id="Bs7JgS" components={{ 0: <a /> }} />',
      'the id Bs7JgS is written without its English ("You can add tracks from the <0>library view</0>")',
    ],
    ["t({ id: 'T91vKp', message: 'play' })", 'the English of T91vKp is "play", en.po has "Play"'],
    ["t({ id: 'T91vKp', message: 'Play ' })", 'the English of T91vKp is "Play ", en.po has "Play"'],
    [
      '<Trans id="gcguP-" message="The playlist {name} was created" />',
      'the English of gcguP- is "The playlist {name} was created", en.po has "The playlist "{name}" was created"',
    ],
    ["t({ id: 'zzzzzz', message: 'Play' })", 'the id zzzzzz is not in en.po'],
    ['<Trans id="zzzzzz" />', 'the id zzzzzz is not in en.po'],
    ["i18n._('zzzzzz')", 'a message looked up by the bare id zzzzzz'],
    ["t({ id: 'T91vKp', message: PLAY })", 'the English of T91vKp is not written out'],
    ['<Trans id={which} />', 'a <Trans> without a written id'],
  ])('rejects %s', (source, problem) => {
    expect(check(source)).toEqual([problem]);
  });

  it('says on which line', () => {
    const problems = findTextProblems('sample.ts', "const a = 1;\n\nconst b = t('T91vKp');\n", sample);
    expect(problems).toEqual([{ line: 3, problem: 'the id T91vKp is written without its English ("Play")' }]);
  });
});
