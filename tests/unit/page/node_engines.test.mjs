// Every package of the page's lock file runs on the oldest Node we support:
// the minimum of web/package.json's "engines" (the Node that Debian ships).
//   node --test tests/unit/page/node_engines.test.mjs
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { describe, it } from 'node:test';

const web = new URL('../../../web/', import.meta.url);
const readJson = (name) => JSON.parse(readFileSync(new URL(name, web), 'utf8'));

// Versions as [major, minor, patch]; a missing or "x" part is null.
function parts(text) {
  const [major, minor, patch] = text.replace(/^[v=]+/, '').split('-')[0].split('.').map((part) => (/^\d+$/.test(part) ? Number(part) : null));
  return [major ?? null, minor ?? null, patch ?? null];
}

function compare(a, b) {
  for (let index = 0; index < 3; index++) if (a[index] !== b[index]) return a[index] - b[index];
  return 0;
}

// The lowest version a partial one stands for, and the first one above it ("1.2" gives 1.2.0 and 1.3.0).
const lowest = (version) => version.map((part) => part ?? 0);
function above(version) {
  const known = version.findIndex((part) => part === null);
  if (known === -1) return null;
  if (known === 0) return [Infinity, 0, 0];
  const next = lowest(version);
  next[known - 1] += 1;
  return next;
}

// One comparator of a range ("^18.0.0", ">=14", "~1.2", "1.x", "*") as the pair [from, before).
function interval(comparator) {
  const [, operator, text] = /^(\^|~|>=|<=|>|<|=)?(.*)$/.exec(comparator);
  const version = parts(text || '*');
  const first = lowest(version);
  const end = above(version);
  const [major, minor] = first;
  switch (operator) {
    case '^':
      // The first part that is not zero (or not given) may not change.
      if (major > 0 || version[1] === null) return [first, [major + 1, 0, 0]];
      if (minor > 0 || version[2] === null) return [first, [0, minor + 1, 0]];
      return [first, [0, 0, first[2] + 1]];
    case '~':
      return [first, version[1] === null ? [major + 1, 0, 0] : [major, minor + 1, 0]];
    case '>=':
      return [first, null];
    case '>':
      return [end ?? [first[0], first[1], first[2] + 1], null];
    case '<':
      return [[0, 0, 0], first];
    case '<=':
      return [[0, 0, 0], end ?? [first[0], first[1], first[2] + 1]];
    default:
      return [first, end ?? [first[0], first[1], first[2] + 1]];
  }
}

/** Whether `version` (e.g. "18.19.0") satisfies an npm range such as ">= 14" or "^18.0.0 || >=20". */
export function satisfies(version, range) {
  const wanted = parts(version);
  return range.split('||').some((alternative) => {
    const text = alternative.trim().replace(/(>=|<=|>|<|=|\^|~)\s+/g, '$1');
    const hyphen = /^(\S+)\s+-\s+(\S+)$/.exec(text);
    const comparators = hyphen ? [`>=${hyphen[1]}`, `<=${hyphen[2]}`] : text.split(/\s+/).filter(Boolean);
    return (comparators.length ? comparators : ['*']).every((comparator) => {
      const [from, before] = interval(comparator);
      return compare(wanted, from) >= 0 && (before === null || compare(wanted, before) < 0);
    });
  });
}

const minimum = /^>=\s*(\d+\.\d+\.\d+)$/.exec(readJson('package.json').engines?.node ?? '')?.[1];

describe('node engines', () => {
  it('reads npm ranges as npm does', () => {
    const cases = [
      ['18.19.0', '>=18', true],
      ['18.19.0', '>= 14', true],
      ['18.19.0', '^18.0.0 || ^20.0.0 || >=22.0.0', true],
      ['18.19.0', '^20.19.0 || >=22.12.0', false],
      ['18.19.0', '>=20', false],
      ['18.19.0', '^10 || ^12 || >=14', true],
      ['18.19.0', '^8.16.0 || ^10.6.0 || >=11.0.0', true],
      ['18.19.0', '>=v12.22.7', true],
      ['18.19.0', '>=18.20', false],
      ['18.19.0', '~18.19.1', false],
      ['18.19.0', '18.x', true],
      ['18.19.0', '16 - 18', true],
      ['18.19.0', '16 - 18.18', false],
      ['18.19.0', '>14 <18.19.0', false],
      ['18.19.0', '*', true],
      ['0.2.5', '^0.2.3', true],
      ['0.3.0', '^0.2.3', false],
    ];
    for (const [version, range, expected] of cases) assert.equal(satisfies(version, range), expected, `${version} in ${range}`);
  });

  it('the page names its minimum Node', () => {
    assert.ok(minimum, 'web/package.json: "engines": { "node": ">=X.Y.Z" }');
  });

  it('every package of the lock file accepts the minimum Node', () => {
    const refusing = Object.entries(readJson('package-lock.json').packages)
      .filter(([, entry]) => typeof entry.engines?.node === 'string' && !satisfies(minimum, entry.engines.node))
      .map(([path, entry]) => `${path.replace(/^node_modules\//, '')}@${entry.version} (${entry.engines.node})`);
    assert.deepEqual(refusing, [], `packages that refuse Node ${minimum}`);
  });
});
