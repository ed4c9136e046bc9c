// Process start -> the page's "load" event, and the main process's RSS after
// load: the shell (its test build with a probe script) against a bare
// GTK + WebKitGTK program loading the same page files from disk. Runs
// alternate, 10 each, on the current DISPLAY, each program with its own warm
// profile. Usage: node startup.mjs <tarno-tools-probe> <bare_webview> <dist/index.html>
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const [shellPath, barePath, indexPath] = process.argv.slice(2);
const runs = 10;

let arrived = null;
const server = http.createServer((request, response) => {
  response.writeHead(204, { 'Access-Control-Allow-Origin': '*' }).end();
  if (arrived) arrived(process.hrtime.bigint());
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const port = server.address().port;

const base = mkdtempSync(join(tmpdir(), 'tt-bench-startup-'));
const script = join(base, 'report.js');
writeFileSync(script, `window.addEventListener('load', () => { fetch('http://127.0.0.1:${port}/loaded', { method: 'POST', body: '' }); });`);

function environment(name) {
  const home = join(base, name);
  return {
    ...process.env, HOME: home, XDG_RUNTIME_DIR: base, XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'), XDG_CONFIG_HOME: join(home, 'config'), LOCALAPPDATA: home,
    TT_PROBE_SCRIPT: script, BARE_PAGE_SCRIPT: script,
  };
}

function residentKilobytes(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(/VmRSS:\s+(\d+)/.exec(status)[1]);
}

async function measure(path, args, env) {
  const loaded = new Promise((resolve) => (arrived = resolve));
  const started = process.hrtime.bigint();
  const child = spawn(path, args, { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve(`code ${code}, signal ${signal}`)));
  const timeout = setTimeout(() => child.kill('SIGKILL'), 30000);
  const at = await Promise.race([loaded, exited]);
  arrived = null;
  if (typeof at === 'string') throw new Error(`${path} ended before its page loaded (${at}): ${stderr}`);
  const milliseconds = Number(at - started) / 1e6;
  await new Promise((resolve) => setTimeout(resolve, 300));  // let the load settle before reading RSS
  const rss = residentKilobytes(child.pid);
  child.kill('SIGTERM');
  await exited;
  clearTimeout(timeout);
  return { milliseconds, rss };
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

const results = { shell: [], bare: [] };
const shellEnvironment = environment('shell');
const bareEnvironment = environment('bare');
// One unmeasured run each, so both start with a warm profile and disk cache.
await measure(shellPath, [], shellEnvironment);
await measure(barePath, [indexPath], bareEnvironment);
for (let run = 0; run < runs; run++) {
  results.shell.push(await measure(shellPath, [], shellEnvironment));
  results.bare.push(await measure(barePath, [indexPath], bareEnvironment));
}
server.close();
try {
  rmSync(base, { recursive: true, force: true, maxRetries: 3, retryDelay: 100 });
} catch {
  // The engine's helpers may still be writing their caches; a leftover temp folder is harmless.
}

const summary = {};
for (const [name, list] of Object.entries(results)) {
  summary[name] = {
    medianLoadMs: median(list.map((entry) => entry.milliseconds)),
    medianRssKiB: median(list.map((entry) => entry.rss)),
  };
}
console.log(`start -> load, median of ${runs} (ms):  shell ${summary.shell.medianLoadMs.toFixed(1)}   bare ${summary.bare.medianLoadMs.toFixed(1)}   ratio ${(summary.shell.medianLoadMs / summary.bare.medianLoadMs).toFixed(3)}`);
console.log(`main-process RSS after load, median (KiB):  shell ${summary.shell.medianRssKiB}   bare ${summary.bare.medianRssKiB}   ratio ${(summary.shell.medianRssKiB / summary.bare.medianRssKiB).toFixed(3)}`);
