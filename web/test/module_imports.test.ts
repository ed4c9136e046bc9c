// The page's modules import one another in one direction only: a cycle would
// make a module's exports undefined while the other one starts.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, it } from 'vitest';

const sourceFolder = join(__dirname, '..', 'src');

/** Module name to the names of the page modules it imports. */
function importGraph(): Map<string, string[]> {
  const graph = new Map<string, string[]>();
  for (const file of readdirSync(sourceFolder).filter((name) => name.endsWith('.ts'))) {
    const text = readFileSync(join(sourceFolder, file), 'utf8');
    const imported = [...text.matchAll(/^import\s[^;]*?from\s+'\.\/([\w-]+)'/gms)].map((match) => match[1]);
    graph.set(file.replace(/\.ts$/, ''), imported);
  }
  return graph;
}

/** The first import cycle found, as the path of module names that closes it; empty when there is none. */
function findCycle(graph: Map<string, string[]>): string[] {
  const finished = new Set<string>();
  const path: string[] = [];
  const visit = (module: string): string[] => {
    if (path.includes(module)) return [...path.slice(path.indexOf(module)), module];
    if (finished.has(module)) return [];
    path.push(module);
    for (const next of graph.get(module) ?? []) {
      const cycle = visit(next);
      if (cycle.length > 0) return cycle;
    }
    path.pop();
    finished.add(module);
    return [];
  };
  for (const module of graph.keys()) {
    const cycle = visit(module);
    if (cycle.length > 0) return cycle;
  }
  return [];
}

it('the page modules import one another without a cycle', () => {
  const graph = importGraph();
  expect(graph.get('workspace')).toContain('frame_posts');
  expect(findCycle(graph)).toEqual([]);
});

it('the cycle finder finds a cycle', () => {
  const graph = new Map([
    ['a', ['b']],
    ['b', ['c']],
    ['c', ['b']],
  ]);
  expect(findCycle(graph)).toEqual(['b', 'c', 'b']);
});
