// The whole workspace against a Chromium window. The stand-in serves its
// workbench pages as realistic pages (about 300 KB of script each, a DOM of a
// few thousand nodes, a canvas); each program opens the page with a logged-in
// session in a fresh profile, on the current DISPLAY:
//   the shell (its test build, whose probe script seeds local storage and
//   reports the frames' loads), and Debian's Chromium in an --app window on the
//   same page files served over loopback http with a small stand-in bridge.
// Alternating runs, 5 each, measure start -> every workbench frame loaded
// (the last of the seven modules is requested 9 s after the first; start ->
// the first frame's load is shown beside it) and the total PSS of all the
// program's processes once loaded and after 60 s idle.
// Before that, a canvas-heavy frame (the first workbench redrawing its canvas
// on every animation frame) gives its frame rate in the shell as built, in the
// shell with the engine's compositor (the probe's TT_PROBE_COMPOSITING), and
// in Chromium: once before any input, and again after three clicks into the
// frame (real pointer clicks through xdotool at one point of the window, the
// same for every program), since an engine may slow the animation of a
// cross-origin frame the user has not interacted with yet.
//
// Usage: node workspace.mjs <tarno-tools-probe> <dist folder> <build_settings.json> [chromium]
// Environment: BENCH_RUNS (5; 0 skips the workspace comparison), BENCH_IDLE_SECONDS (60),
// BENCH_CANVAS_RUNS (3; 0 skips the canvas rates);
// TT_PROBE_COMPOSITING=1 runs the whole workspace comparison with the compositor.
import { execFile, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { promisify } from 'node:util';
import { privateEnvironment, sleep, until, visibleWindowOf } from '../../tests/e2e/shell_harness.mjs';
import { startStandIn } from '../../tests/stand-in/server.mjs';

const [shellPath, distFolder, settingsPath, chromiumPath = '/usr/bin/chromium'] = process.argv.slice(2);
const runs = Number(process.env.BENCH_RUNS ?? 5);
const idleSeconds = Number(process.env.BENCH_IDLE_SECONDS ?? 60);
const canvasRuns = Number(process.env.BENCH_CANVAS_RUNS ?? 3);
const canvasSeconds = 10;
const frameCount = 8;  // seven modules; the publishing module has two pages
const animatedPage = '/script-ide-pc.html';  // the module shown first
// Where the clicks go, in window coordinates: well inside the animated frame
// (on its table) in the shell's window and in Chromium's, both 1280x800.
const framePoint = ['640', '700'];
const settings = JSON.parse(readFileSync(settingsPath, 'utf8'));
const mib = (kib) => (kib / 1024).toFixed(1);
const base = mkdtempSync(join(tmpdir(), 'tt-bench-workspace-'));

// Every report of the page scripts arrives here: { run, frames }.
let onReport = () => {};
const reportServer = http.createServer((request, response) => {
  let body = '';
  request.on('data', (chunk) => (body += chunk));
  request.on('end', () => {
    response.writeHead(204, { 'Access-Control-Allow-Origin': '*' }).end();
    try {
      onReport(JSON.parse(body));
    } catch {
      // A malformed report counts as none.
    }
  });
});
await new Promise((resolve) => reportServer.listen(0, '127.0.0.1', resolve));
const reportAddress = `http://127.0.0.1:${reportServer.address().port}/report`;

// Runs in the top page before its own script: stores the session once and
// reports each workbench frame's first load.
function pageScript(run, session) {
  return `(() => {
  const run = ${JSON.stringify(run)};
  if (!localStorage.getItem('jiv_token'))
    for (const [key, value] of Object.entries(${JSON.stringify(session)})) localStorage.setItem(key, value);
  const loaded = new Set();
  document.addEventListener('load', (event) => {
    const frame = event.target;
    if (!(frame instanceof HTMLIFrameElement) || !frame.getAttribute('src') || loaded.has(frame)) return;
    loaded.add(frame);
    fetch(${JSON.stringify(reportAddress)}, { method: 'POST', body: JSON.stringify({ run, frames: loaded.size }) });
  }, true);
})();`;
}

// The stand-in bridge of the page's Chromium tests, reduced to what start-up calls.
const stubBridge = `(() => {
  const callbacks = new Map();
  window.__TT_BRIDGE__ = Object.freeze({
    invoke(command) {
      if (command === 'plugin:app|version') return Promise.resolve('3.3.7');
      if (command === 'plugin:event|listen') return Promise.resolve(1);
      return Promise.resolve(null);
    },
    registerCallback(callback) { callbacks.set(callbacks.size + 1, callback); return callbacks.size; },
    unregisterCallback(id) { callbacks.delete(id); },
  });
})();`;

// The built page for Chromium, served like the shell's asset table (exact
// files, else index.html), with the bridge and the run's page script first in
// the document's head.
let chromiumHeadScript = '';
const indexHtml = readFileSync(join(distFolder, 'index.html'), 'utf8');
const contentTypes = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png' };
const pageServer = http.createServer((request, response) => {
  const path = normalize(new URL(request.url, 'http://page').pathname);
  const file = join(distFolder, path);
  if (path !== '/index.html' && file.startsWith(distFolder) && existsSync(file) && statSync(file).isFile()) {
    response.writeHead(200, { 'Content-Type': contentTypes[extname(file)] ?? 'application/octet-stream' });
    response.end(readFileSync(file));
    return;
  }
  response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
  response.end(indexHtml.replace('<head>', `<head><script>${chromiumHeadScript}</script>`));
});
await new Promise((resolve) => pageServer.listen(0, '127.0.0.1', resolve));
const pageOrigin = `http://127.0.0.1:${pageServer.address().port}`;

async function startWorkspaceStandIn(workbench) {
  return startStandIn({ settings, withUpdateServer: false, workbench });
}

// A real session of the stand-in, as pairing would give it.
async function loggedInSession(origins) {
  const post = async (path, body) => {
    const reply = await fetch(origins.account + path, {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
    });
    return reply.json();
  };
  const { data: { code } } = await post('/pets/auth/qr-generate', {});
  await post('/__standin/confirm', { code });
  const { data } = await post('/pets/auth/session-login', { userId: 'u-10086', qrToken: code, deviceName: 'tarno-tools-PC' });
  return { jiv_token: data.token, jiv_uid: data.user.userId, jiv_zid: data.user.pemmelId };
}

// Every process of a run: the launched one, its descendants, and whatever
// carries the run's marker in its environment (helpers that left the tree).
function processesOf(rootPid, marker) {
  const parents = new Map();
  const marked = new Set();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      parents.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
      if (readFileSync(`/proc/${name}/environ`, 'latin1').includes(marker)) marked.add(Number(name));
    } catch {
      // The process ended while we looked.
    }
  }
  const members = new Set([rootPid, ...marked]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const [pid, parent] of parents) {
      if (!members.has(pid) && members.has(parent)) {
        members.add(pid);
        grew = true;
      }
    }
  }
  return [...members].filter((pid) => parents.has(pid));
}

// The PSS of the processes, in total and by process name (KiB). File pages
// shared with programs outside the run count partly for them, so the
// anonymous part, which they hardly share, is kept apart as well.
function pssKiB(pids) {
  const byName = {};
  let total = 0;
  let anonymous = 0;
  for (const pid of pids) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      const pss = Number(/^Pss:\s+(\d+)/m.exec(rollup)[1]);
      const anonymousPss = Number(/^Pss_Anon:\s+(\d+)/m.exec(rollup)[1]);
      const name = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      byName[name] ??= { pss: 0, anonymous: 0 };
      byName[name].pss += pss;
      byName[name].anonymous += anonymousPss;
      total += pss;
      anonymous += anonymousPss;
    } catch {
      // The process ended while we looked.
    }
  }
  return { total, anonymous, byName };
}

const describe = (byName) => Object.entries(byName).map(([name, kib]) => `${name} ${mib(kib.pss)}/${mib(kib.anonymous)}`).join(', ');

// A run's private folders, with the marker that finds its processes.
function runEnvironment(name, marker, extra = {}) {
  const { base: home, env } = privateEnvironment(mkdtempSync(join(base, `${name}-`)));
  return { home, env: { ...env, NO_PROXY: '127.0.0.1', no_proxy: '127.0.0.1', TT_BENCH_MARKER: marker, ...extra } };
}

const programs = {
  shell: {
    launch(run, session, extraEnvironment) {
      const marker = `tt-bench-${run}`;
      const { home, env } = runEnvironment(`shell-${run}`, marker, extraEnvironment);
      const script = join(home, 'probe.js');
      writeFileSync(script, pageScript(run, session));
      return { marker, child: spawn(shellPath, [], { env: { ...env, TT_PROBE_SCRIPT: script }, stdio: ['ignore', 'ignore', 'pipe'] }) };
    },
  },
  chromium: {
    launch(run, session) {
      const marker = `tt-bench-${run}`;
      const { home, env } = runEnvironment(`chromium-${run}`, marker);
      chromiumHeadScript = stubBridge + pageScript(run, session);
      const args = [
        '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync', `--user-data-dir=${join(home, 'profile')}`,
        '--window-size=1280,800', `--app=${pageOrigin}/index.html`,
      ];
      return { marker, child: spawn(chromiumPath, args, { env, stdio: ['ignore', 'ignore', 'pipe'] }) };
    },
  },
};

async function stop({ child, marker }) {
  const exited = new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once('exit', resolve)));
  child.kill('SIGTERM');
  const forced = setTimeout(() => child.kill('SIGKILL'), 10000);
  await exited;
  clearTimeout(forced);
  // Helpers of the run that outlived it.
  for (const pid of processesOf(child.pid, marker)) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // Already gone.
    }
  }
}

let nextRun = 1;
async function measureWorkspace(name, origins, { idle = true } = {}) {
  const run = nextRun++;
  const session = await loggedInSession(origins);
  let framesLoaded;
  let firstFrameAt;
  const loaded = new Promise((resolve) => (framesLoaded = resolve));
  onReport = (report) => {
    if (report.run !== run) return;
    firstFrameAt ??= process.hrtime.bigint();
    if (report.frames >= frameCount) framesLoaded(process.hrtime.bigint());
  };
  const started = process.hrtime.bigint();
  const launched = programs[name].launch(run, session);
  let stderr = '';
  launched.child.stderr.on('data', (chunk) => (stderr += chunk));
  const ended = new Promise((resolve) => launched.child.once('exit', (code, signal) => resolve(`code ${code}, signal ${signal}`)));
  const timeout = sleep(90000).then(() => 'no load within 90 s');
  const at = await Promise.race([loaded, ended, timeout]);
  if (typeof at === 'string') {
    await stop(launched);
    throw new Error(`${name} run ${run}: ${at}\n${stderr}`);
  }
  const startMs = Number(at - started) / 1e6;
  const firstFrameMs = Number(firstFrameAt - started) / 1e6;
  await sleep(1000);  // the last frame paints
  const processes = processesOf(launched.child.pid, launched.marker);
  const loadedPss = pssKiB(processes);
  let idlePss = { total: NaN, anonymous: NaN, byName: {} };
  if (idle) {
    await sleep(idleSeconds * 1000);
    idlePss = pssKiB(processesOf(launched.child.pid, launched.marker));
  }
  await stop(launched);
  return {
    startMs, firstFrameMs, loadedPss: loadedPss.total, idlePss: idlePss.total, loadedAnonymous: loadedPss.anonymous,
    idleAnonymous: idlePss.anonymous, processCount: processes.length, loadedByName: loadedPss.byName,
    idleByName: idlePss.byName,
  };
}

const xdotool = (...args) => promisify(execFile)('xdotool', args);

// The animated frame's rates, as the workbench reports them to the stand-in:
// [before any input, after three clicks into the frame]. The pointer waits
// off the window, at the display's far corner, until the clicks.
async function measureCanvas(name, extraEnvironment, standIn) {
  const run = nextRun++;
  const session = await loggedInSession(standIn.origins);
  const reports = () => standIn.standIn.store.get('canvasRates') ?? [];
  const first = reports().length;
  const [width, height] = (await xdotool('getdisplaygeometry')).stdout.trim().split(' ').map(Number);
  await xdotool('mousemove', String(width - 1), String(height - 1));
  const launched = name === 'shell' ? programs.shell.launch(run, session, extraEnvironment) : programs.chromium.launch(run, session);
  const report = (index, what) => until(`${name}: the canvas rate ${what}`, 60000, () => reports()[first + index]);
  try {
    const before = await report(0, 'before any input');
    // Apart by more than a double click's time: three single clicks.
    await xdotool('mousemove', '--window', await visibleWindowOf(launched.child.pid), ...framePoint,
      'click', '--repeat', '3', '--delay', '700', '1');
    const after = await report(1, 'after three clicks into the frame');
    if (before.clicks !== 0 || after.clicks !== 3) throw new Error(`${name}: the frame had ${before.clicks} and ${after.clicks} clicks, not 0 and 3`);
    return [before, after].map((rate) => rate.frames / rate.seconds);
  } finally {
    await stop(launched);
  }
}

const median = (values) => {
  const sorted = [...values].filter((value) => !Number.isNaN(value)).sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

try {
  if (canvasRuns > 0) {
    const standIn = await startWorkspaceStandIn({ realistic: true, animate: animatedPage, seconds: canvasSeconds });
    const variants = [
      ['shell, as built', 'shell', {}],
      ['shell, with compositing', 'shell', { TT_PROBE_COMPOSITING: '1' }],
      ['chromium', 'chromium', {}],
    ];
    // Each variant's rates before any input and after the clicks.
    const rates = new Map(variants.map(([label]) => [label, [[], []]]));
    for (let round = 0; round < canvasRuns; round++) {
      for (const [label, name, environment] of variants) {
        const measured = await measureCanvas(name, environment, standIn);
        measured.forEach((rate, index) => rates.get(label)[index].push(rate));
      }
    }
    await standIn.close();
    const figures = (list) => `${median(list).toFixed(1)}   (${list.map((value) => value.toFixed(1)).join(', ')})`;
    console.log(`canvas-heavy frame (${animatedPage} redrawn every frame), frames per second, median of ${canvasRuns}:`);
    console.log(`  ${''.padEnd(24)} ${'before any input'.padEnd(36)} after three clicks into the frame`);
    for (const [label, [before, after]] of rates) console.log(`  ${label.padEnd(24)} ${figures(before).padEnd(36)} ${figures(after)}`);
  }

  if (runs > 0) {
    const standIn = await startWorkspaceStandIn({ realistic: true });
    // One unmeasured load each, so both start with warm files.
    await measureWorkspace('shell', standIn.origins, { idle: false });
    await measureWorkspace('chromium', standIn.origins, { idle: false });
    const results = { shell: [], chromium: [] };
    for (let round = 0; round < runs; round++) {
      for (const name of ['shell', 'chromium']) {
        const result = await measureWorkspace(name, standIn.origins);
        results[name].push(result);
        console.log(`  ${name} run ${round + 1}: start ${result.startMs.toFixed(0)} ms, PSS/anonymous (MiB) loaded ${mib(result.loadedPss)}/${mib(result.loadedAnonymous)} (${describe(result.loadedByName)}), idle ${mib(result.idlePss)}/${mib(result.idleAnonymous)} (${describe(result.idleByName)})`);
      }
    }
    await standIn.close();

    const medians = (name) => Object.fromEntries(
      Object.keys(results[name][0]).filter((key) => typeof results[name][0][key] === 'number')
        .map((key) => [key, median(results[name].map((entry) => entry[key]))]),
    );
    const shell = medians('shell');
    const chromium = medians('chromium');
    const line = (label, key, format) => console.log(`  ${label.padEnd(36)} shell ${format(shell[key]).padStart(7)}   chromium ${format(chromium[key]).padStart(7)}`);
    const milliseconds = (value) => value.toFixed(0);
    console.log(`workspace, median of ${runs} runs each (${frameCount} workbench frames, ${idleSeconds} s idle):`);
    line('start -> first frame loaded (ms)', 'firstFrameMs', milliseconds);
    line('start -> last frame loaded (ms)', 'startMs', milliseconds);
    line('total PSS loaded (MiB)', 'loadedPss', mib);
    line('  of it anonymous (MiB)', 'loadedAnonymous', mib);
    line('total PSS after idle (MiB)', 'idlePss', mib);
    line('  of it anonymous (MiB)', 'idleAnonymous', mib);
    line('processes', 'processCount', String);
    console.log(`workspace: pss ratio ${(shell.loadedPss / chromium.loadedPss).toFixed(2)} idle pss ratio ${(shell.idlePss / chromium.idlePss).toFixed(2)} start ratio ${(shell.startMs / chromium.startMs).toFixed(2)}`);
  }
} finally {
  reportServer.close();
  pageServer.close();
  try {
    rmSync(base, { recursive: true, force: true, maxRetries: 3, retryDelay: 100 });
  } catch {
    // A helper still writing its cache; a leftover temp folder is harmless.
  }
}
