import { readdirSync, readFileSync } from 'node:fs';
import { dirname, extname, join, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseAst } from 'vite';
import { describe, expect, it } from 'vitest';

const SOURCES = fileURLToPath(new URL('../../src/', import.meta.url));

// The page's folders as a stack, bottom first. A module may import from its
// own folder, from any folder on a lower floor, and sideways within its floor
// as long as that forms no cycle. '.' is the page's entry: main.jsx, the
// published names, the backend, the start-up, the step list and the two
// components that own the page's state.
const FLOORS = [
  ['rules', 'player', 'brand', 'styles', 'dev'],
  ['mockup'],
  ['walkthrough'],
  ['components'],
  ['.'],
];

const floorOf = new Map(FLOORS.flatMap((folders, floor) => folders.map((folder) => [folder, floor])));

// The folder right under src/ that holds a path, or '.' for the files at its top.
function folderOf(path) {
  const parts = relative(SOURCES, path).split(sep);
  return parts.length > 1 ? parts[0] : '.';
}

function sourceFiles(folder) {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return sourceFiles(path);
    return ['.js', '.jsx', '.css'].includes(extname(entry.name)) ? [path] : [];
  });
}

// Every module a script names, static or dynamic, found in its syntax tree.
function scriptImports(text, lang) {
  const found = [];
  const visit = (node) => {
    if (Array.isArray(node)) return node.forEach(visit);
    if (!node || typeof node !== 'object') return;
    if (typeof node.source?.value === 'string' && /Import|Export/.test(node.type)) found.push(node.source.value);
    for (const value of Object.values(node)) if (value && typeof value === 'object') visit(value);
  };
  visit(parseAst(text, { lang }));
  return found;
}

const styleImports = (text) => [...text.matchAll(/@import\s+(?:url\()?['"]([^'"]+)['"]/g)].map((m) => m[1]);

function importsOf(path) {
  const text = readFileSync(path, 'utf8');
  return extname(path) === '.css' ? styleImports(text) : scriptImports(text, extname(path).slice(1));
}

// Folder-to-folder edges, each with one import that makes it, e.g.
// ['components', 'brand', 'components/TitleBar.jsx imports ../brand/BrandMark.jsx'].
function folderEdges() {
  const edges = new Map();
  for (const file of sourceFiles(SOURCES)) {
    for (const specifier of importsOf(file)) {
      if (!specifier.startsWith('.')) continue; // packages: preact, vite's own
      const target = resolve(dirname(file), specifier);
      const because = `${relative(SOURCES, file)} imports ${specifier}`;
      const to = relative(SOURCES, target).startsWith('..') ? 'outside src' : folderOf(target);
      const from = folderOf(file);
      if (from !== to && !edges.has(`${from}>${to}`)) edges.set(`${from}>${to}`, [from, to, because]);
    }
  }
  return [...edges.values()];
}

// What breaks the stack: imports from a higher floor or from no floor at all,
// and cycles between folders (possible only sideways).
function stackProblems(edges, floors = floorOf) {
  const problems = [];
  for (const [from, to, because] of edges) {
    if (!floors.has(from)) problems.push(`${from} has no floor in the stack (${because})`);
    else if (!floors.has(to)) problems.push(`${to} has no floor in the stack (${because})`);
    else if (floors.get(to) > floors.get(from)) problems.push(`${from} imports upwards from ${to} (${because})`);
  }
  const next = new Map();
  for (const [from, to] of edges) next.set(from, [...(next.get(from) ?? []), to]);
  const done = new Set();
  const walk = (folder, path) => {
    if (path.includes(folder)) {
      problems.push(`cycle: ${[...path.slice(path.indexOf(folder)), folder].join(' → ')}`);
      return;
    }
    if (done.has(folder)) return;
    for (const to of next.get(folder) ?? []) walk(to, [...path, folder]);
    done.add(folder);
  };
  for (const folder of next.keys()) walk(folder, []);
  return problems;
}

describe('the page folders form a stack', () => {
  it('has no import that points up the stack, out of it, or round in a cycle', () => {
    const edges = folderEdges();
    // The parser sees the imports at all: the entry reaches the frame's components.
    expect(edges.map(([from, to]) => `${from}>${to}`)).toContain('.>components');
    expect(stackProblems(edges)).toEqual([]);
  });

  it.each([
    ['an upward import', [['brand', 'components', 'a']], ['brand imports upwards from components (a)']],
    ['a folder the stack does not name', [['extras', 'rules', 'b']], ['extras has no floor in the stack (b)']],
    ['a sideways cycle', [['rules', 'player', 'c'], ['player', 'rules', 'd']], ['cycle: rules → player → rules']],
    ['sideways and downward imports', [['rules', 'player', 'e'], ['mockup', 'brand', 'f']], []],
  ])('tells %s', (_, edges, problems) => {
    expect(stackProblems(edges)).toEqual(problems);
  });
});
