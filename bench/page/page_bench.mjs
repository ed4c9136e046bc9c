// Figures of the built page: the byte sizes of its files (raw and gzip) and the
// time from navigation to the login overlay being shown in headless Chromium,
// median of 10 fresh loads, also measured from DOMContentLoaded.
//
//   node bench/page/page_bench.mjs <dist directory>
import { readdirSync, readFileSync, statSync, mkdtempSync, rmSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import { join, relative } from 'node:path';
import { tmpdir } from 'node:os';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { chromiumFlags, servePage } from '../../tests/e2e/page/harness.mjs';

const require = createRequire(join(fileURLToPath(import.meta.url), '../../../web/package.json'));
const { chromium } = require('playwright-core');
const runs = 10;

function filesOf(directory) {
  return readdirSync(directory).flatMap((name) => {
    const path = join(directory, name);
    return statSync(path).isDirectory() ? filesOf(path) : [path];
  });
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

// Runs at document start: notes when the overlay first carries "show".
function watchOverlay() {
  new MutationObserver((changes, observer) => {
    for (const change of changes) {
      if (change.target.id === 'loginOverlay' && change.target.classList.contains('show')) {
        window.__overlayShownAt = performance.now();
        observer.disconnect();
      }
    }
  }).observe(document, { subtree: true, attributes: true, attributeFilter: ['class'] });
  window.__TT_BRIDGE__ = {
    invoke: (command) => Promise.resolve(command === 'plugin:app|version' ? '3.3.7' : null),
    registerCallback: () => 1,
    unregisterCallback: () => {},
  };
}

const distDirectory = process.argv[2];
if (!distDirectory) {
  console.error('usage: page_bench.mjs <dist directory>');
  process.exit(2);
}

console.log('page files (bytes, gzip bytes):');
for (const file of filesOf(distDirectory).sort()) {
  const bytes = readFileSync(file);
  console.log(`  ${relative(distDirectory, file).padEnd(32)} ${String(bytes.length).padStart(8)} ${String(gzipSync(bytes).length).padStart(8)}`);
}

const server = await servePage(distDirectory);
const userDataDirectory = mkdtempSync(join(tmpdir(), 'page-bench-'));
const context = await chromium.launchPersistentContext(userDataDirectory, {
  executablePath: process.env.TT_CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  args: chromiumFlags,
});
await context.addInitScript(watchOverlay);
const fromNavigation = [];
const fromContentLoaded = [];
try {
  const page = context.pages()[0] ?? (await context.newPage());
  await page.goto(server.origin + '/index.html');
  for (let run = 0; run < runs; run++) {
    await page.evaluate(() => localStorage.clear());
    await page.goto(server.origin + '/index.html?run=' + run, { waitUntil: 'domcontentloaded' });
    await page.waitForFunction(() => window.__overlayShownAt !== undefined);
    const { shownAt, contentLoadedAt } = await page.evaluate(() => ({
      shownAt: window.__overlayShownAt,
      contentLoadedAt: performance.getEntriesByType('navigation')[0].domContentLoadedEventStart,
    }));
    fromNavigation.push(shownAt);
    fromContentLoaded.push(shownAt - contentLoadedAt);
  }
} finally {
  await context.close();
  await server.close();
  rmSync(userDataDirectory, { recursive: true, force: true });
}
console.log(`navigation -> login overlay shown: median ${median(fromNavigation).toFixed(1)} ms of ${runs}`);
console.log(`DOMContentLoaded -> login overlay shown: median ${median(fromContentLoaded).toFixed(1)} ms of ${runs} (negative: shown before the event, as the module script runs first)`);
