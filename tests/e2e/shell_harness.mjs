// What the tests that drive the real shell under Xvfb share: private folders,
// launching a program, finding its window, a loopback server that collects
// reports, and the probe script that a test runs in the local page.
import { execFile, spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);

export const sleep = (milliseconds) => new Promise((resolve) => setTimeout(resolve, milliseconds));

// Asks `check` every `interval` milliseconds until it gives a truthy value,
// which it gives back; throws "timed out: <what>" after `milliseconds`.
export async function until(what, milliseconds, check, interval = 100) {
  const deadline = Date.now() + milliseconds;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out: ${what}`);
    await sleep(interval);
  }
}

// The visible X windows of the process `pid`, as xdotool finds them now.
export async function visibleWindowsOf(pid) {
  const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--pid', String(pid)]).catch(() => ({ stdout: '' }));
  return stdout.trim().split('\n').filter(Boolean);
}

// The first visible X window of the process `pid`, once it has one.
export async function visibleWindowOf(pid) {
  return until('the window', 20000, async () => (await visibleWindowsOf(pid))[0], 50);
}

// A private HOME and XDG folders below `base` (a new temp folder when none is
// given), so parallel runs share nothing.
export function privateEnvironment(base = mkdtempSync(join(tmpdir(), 'tt-shell-'))) {
  const env = {
    ...process.env,
    HOME: base,
    XDG_RUNTIME_DIR: base,
    XDG_DATA_HOME: join(base, 'data'),
    XDG_CACHE_HOME: join(base, 'cache'),
    XDG_CONFIG_HOME: join(base, 'config'),
    LOCALAPPDATA: base,
  };
  return { base, env };
}

// Starts the program without arguments; `exited` gives { code, signal, stderr }.
export function launch(path, env, cwd) {
  const child = spawn(path, [], { cwd, env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal, stderr })));
  return { child, exited };
}

// Whether another live process has every one of `fragments` in its command
// line (a process that has ended but is not yet reaped has none).
export function isRunning(...fragments) {
  return readdirSync('/proc').some((pid) => {
    if (!/^\d+$/.test(pid) || Number(pid) === process.pid) return false;
    let commandLine;
    try {
      commandLine = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
    } catch {
      return false;  // it ended while we looked
    }
    return fragments.every((fragment) => commandLine.includes(fragment));
  });
}

// The process that listens on the Unix socket at `path`, or undefined.
export function listenerOf(path) {
  // Num RefCount Protocol Flags Type St Inode Path; flag 0x10000 marks a listening socket.
  const inodes = readFileSync('/proc/net/unix', 'utf8').split('\n').slice(1)
    .map((line) => line.trim().split(/\s+/))
    .filter((fields) => fields[7] === path && (parseInt(fields[3], 16) & 0x10000) !== 0)
    .map((fields) => `socket:[${fields[6]}]`);
  if (inodes.length === 0) return undefined;
  for (const pid of readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    let descriptors;
    try {
      descriptors = readdirSync(`/proc/${pid}/fd`);
    } catch {
      continue;  // it ended while we looked
    }
    for (const descriptor of descriptors) {
      let target;
      try {
        target = readlinkSync(`/proc/${pid}/fd/${descriptor}`);
      } catch {
        continue;
      }
      if (inodes.includes(target)) return Number(pid);
    }
  }
  return undefined;
}

// A loopback server that keeps the JSON bodies POSTed to /report. `serve`
// answers any other request it knows and gives true; the rest get 404.
// nextReport() waits for the next report without a limit; takeReport() gives
// it, or undefined when none has come. A page's GET /go/<name> is answered
// once the test calls goAhead(name), before or after the request comes.
export async function startReportServer(serve = () => false) {
  const reports = [];
  let waiting = [];
  const goAheads = new Map();
  const goAheadOf = (name) => {
    if (!goAheads.has(name)) {
      let release;
      const given = new Promise((resolve) => (release = resolve));
      goAheads.set(name, { given, release });
    }
    return goAheads.get(name);
  };
  const server = http.createServer((request, response) => {
    const go = /^\/go\/(\w+)$/.exec(request.url);
    if (go) {
      goAheadOf(go[1]).given.then(() => response.writeHead(200, { 'Access-Control-Allow-Origin': '*' }).end('go'));
      return;
    }
    if (request.url === '/report' && request.method === 'POST') {
      let body = '';
      request.on('data', (chunk) => (body += chunk));
      request.on('end', () => {
        response.writeHead(204, { 'Access-Control-Allow-Origin': '*' }).end();
        reports.push(JSON.parse(body));
        waiting.forEach((resolve) => resolve());
        waiting = [];
      });
      return;
    }
    if (serve(request, response)) return;
    response.writeHead(404).end();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const nextReport = async () => {
    while (reports.length === 0) await new Promise((resolve) => waiting.push(resolve));
    return reports.shift();
  };
  return {
    server,
    port: server.address().port,
    nextReport,
    takeReport: () => reports.shift(),
    goAhead: (name) => goAheadOf(name).release(),
  };
}

// The probe shell runs this in the local page: `body` as an async script that
// can `report(value)` to the server and `call(name, args)` through `bridge`
// (giving { ok, value }); what it throws is reported as `probeError`.
export function probeScript(port, body) {
  return `window.addEventListener('load', async () => {
  const report = (value) => fetch('http://127.0.0.1:${port}/report', { method: 'POST', body: JSON.stringify(value) });
  const bridge = window.__TT_BRIDGE__;
  async function call(name, args) {
    try { return { ok: true, value: await bridge.invoke(name, args) }; } catch (error) { return { ok: false, value: error }; }
  }
  try {
    ${body}
  } catch (error) {
    await report({ probeError: String((error && error.stack) || error) });
  }
});`;
}

// Runs the scenario of that name from the table, sets a failing exit code when
// it throws, and removes the temp folders whatever happens.
export async function runScenario(scenarios, name, folders) {
  try {
    if (!scenarios[name]) throw new Error(`unknown scenario ${name}`);
    await scenarios[name]();
    console.log(`${name}: passed`);
  } catch (error) {
    console.error(error);
    process.exitCode = 1;
  } finally {
    for (const folder of folders) {
      try {
        rmSync(folder, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
      } catch {
        // The engine's helper processes may still be writing their caches; a leftover temp folder is harmless.
      }
    }
  }
}
