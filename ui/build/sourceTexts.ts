// Reading the interface's sources for the texts they show: every catalog id must be written with its
// English beside it (`{ id, message }`, `<Trans id message>`), that English letter for letter as in
// en.po, so that a reader sees the text where it is used.
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import ts from 'typescript';

export type TextProblem = { line: number; problem: string };

function literalText(node: ts.Node | undefined): string | null {
  if (node && (ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node))) return node.text;
  if (node && ts.isJsxExpression(node)) return literalText(node.expression);
  return null;
}

function propertyNamed(object: ts.ObjectLiteralExpression, name: string): ts.PropertyAssignment | undefined {
  return object.properties.find(
    (p): p is ts.PropertyAssignment => ts.isPropertyAssignment(p) && ts.isIdentifier(p.name) && p.name.text === name,
  );
}

function attributeNamed(element: ts.JsxOpeningLikeElement, name: string): ts.JsxAttribute | undefined {
  return element.attributes.properties.find(
    (a): a is ts.JsxAttribute => ts.isJsxAttribute(a) && ts.isIdentifier(a.name) && a.name.text === name,
  );
}

/** `t(…)`, `i18n._(…)`, `i18n.t(…)`: the calls that look a message up. */
function isLookup(call: ts.CallExpression): boolean {
  const callee = call.expression;
  if (ts.isIdentifier(callee)) return callee.text === 't' || callee.text === '_';
  return ts.isPropertyAccessExpression(callee) && (callee.name.text === '_' || callee.name.text === 't');
}

/**
 * The problems of one source file: a catalog id written without its English, an English that differs
 * from en.po's, an id en.po lacks. `english` maps each of en.po's ids to its text.
 */
export function findTextProblems(fileName: string, source: string, english: ReadonlyMap<string, string>): TextProblem[] {
  const kind = fileName.endsWith('.tsx') ? ts.ScriptKind.TSX : ts.ScriptKind.TS;
  const file = ts.createSourceFile(fileName, source, ts.ScriptTarget.Latest, true, kind);
  const problems: TextProblem[] = [];
  const report = (node: ts.Node, problem: string) =>
    problems.push({ line: file.getLineAndCharacterOfPosition(node.getStart(file)).line + 1, problem });
  // the id literals already judged as part of a `{ id, message }` pair
  const paired = new Set<ts.Node>();

  const checkPair = (at: ts.Node, id: string, message: string | null) => {
    const expected = english.get(id);
    if (expected === undefined) report(at, `the id ${id} is not in en.po`);
    else if (message === null) report(at, `the id ${id} is written without its English ("${expected}")`);
    else if (message !== expected) report(at, `the English of ${id} is "${message}", en.po has "${expected}"`);
  };

  const visit = (node: ts.Node) => {
    if (ts.isObjectLiteralExpression(node)) {
      const id = propertyNamed(node, 'id');
      const message = propertyNamed(node, 'message');
      const idText = literalText(id?.initializer);
      if (id && idText !== null && (message || english.has(idText))) {
        paired.add(id.initializer);
        const messageText = message ? literalText(message.initializer) : null;
        if (message && messageText === null) report(message, `the English of ${idText} is not written out`);
        else checkPair(id, idText, messageText);
      }
    } else if (ts.isJsxSelfClosingElement(node) || ts.isJsxOpeningElement(node)) {
      if (ts.isIdentifier(node.tagName) && node.tagName.text === 'Trans') {
        const id = attributeNamed(node, 'id');
        const idText = literalText(id?.initializer);
        const message = attributeNamed(node, 'message');
        const messageText = literalText(message?.initializer);
        if (!id || idText === null) report(node, 'a <Trans> without a written id');
        else {
          paired.add(id.initializer!);
          if (message && messageText === null) report(message, `the English of ${idText} is not written out`);
          else checkPair(id, idText, messageText);
        }
      }
    } else if (ts.isCallExpression(node) && isLookup(node)) {
      const first = node.arguments[0];
      const id = literalText(first);
      // an id from en.po is reported below, wherever it stands
      if (first && id !== null && !english.has(id)) report(first, `a message looked up by the bare id ${id}`);
    } else if (
      (ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node)) &&
      english.has(node.text) &&
      !paired.has(node)
    ) {
      report(node, `the id ${node.text} is written without its English ("${english.get(node.text)}")`);
    }
    ts.forEachChild(node, visit);
  };
  visit(file);
  return problems.sort((a, b) => a.line - b.line);
}

/** The interface's source files under `root`, tests and declarations left out. */
export function interfaceSources(root: string): string[] {
  const found: string[] = [];
  for (const entry of readdirSync(root, { withFileTypes: true })) {
    const path = join(root, entry.name);
    if (entry.isDirectory()) {
      if (entry.name !== 'node_modules' && entry.name !== 'dist' && !entry.name.startsWith('.'))
        found.push(...interfaceSources(path));
    } else if (/\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) && !entry.name.endsWith('.d.ts')) {
      found.push(path);
    }
  }
  return found.sort();
}
