// The real shell's peak memory during a confirmed update, from the click on
// "立即升级" to the installer's start: a signed package of BENCH_PACKAGE_MIB
// (200) MiB served by the stand-in update server on the build's configured
// port; the package is an MSI package, so the shell writes it and starts a
// stand-in msiexec.exe under SYSTEMROOT. At the click the shell's peak RSS is
// reset (/proc/<pid>/clear_refs); it is then read until the shell ends.
// Usage: node shell_update.mjs <build_settings.json> <tarno-tools-probe>   (needs a DISPLAY)
import { execFile } from 'node:child_process';
import https from 'node:https';
import { closeSync, existsSync, mkdirSync, mkdtempSync, openSync, readFileSync, rmSync, writeFileSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { start as startUpdateServer } from '../../tests/stand-in/update_server.mjs';
import { launch, privateEnvironment, probeScript, startReportServer } from '../../tests/e2e/shell_harness.mjs';

const run = promisify(execFile);
const [settingsPath, probePath] = process.argv.slice(2);
const settings = JSON.parse(readFileSync(settingsPath, 'utf8'));
const mebibytes = Number(process.env.BENCH_PACKAGE_MIB ?? 200);
const base = mkdtempSync(join(tmpdir(), 'tt-bench-shell-update-'));

// Incompressible bytes after the compound-file signature.
function writePackage(path) {
  const file = openSync(path, 'w');
  const chunk = Buffer.alloc(1 << 20);
  let state = 0x9e3779b9;
  for (let mebibyte = 0; mebibyte < mebibytes; mebibyte++) {
    for (let offset = 0; offset < chunk.length; offset += 4) {
      state ^= state << 13;
      state ^= state >>> 17;
      state ^= state << 5;
      chunk.writeInt32LE(state | 0, offset);
    }
    if (mebibyte === 0) Buffer.from([0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1]).copy(chunk);
    writeSync(file, chunk);
  }
  closeSync(file);
}

function statusKiB(pid, field) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(new RegExp(`^${field}:\\s+(\\d+)`, 'm').exec(status)[1]);
}

const packagePath = join(base, 'package.msi');
writePackage(packagePath);
await run('minisign', ['-S', '-s', join(settings.standinKeyDir, 'update.key'), '-m', packagePath, '-t', 'bench package']);
const signature = readFileSync(`${packagePath}.minisig`).toString('base64');

// The stand-in msiexec.exe notes that it ran.
const systemRoot = join(base, 'root');
mkdirSync(join(systemRoot, 'System32'), { recursive: true });
const started = join(base, 'installer-started');
writeFileSync(join(systemRoot, 'System32', 'msiexec.exe'), `#!/bin/sh\necho "$@" > '${started}'\n`, { mode: 0o755 });

const updateServer = await startUpdateServer({ settings });
// The page asks for /click once the dialog shows and clicks when answered:
// the shell's peak so far is forgotten and its RSS noted first.
let shell;
let clickedAt;
let rssAtClick;
const reports = await startReportServer((request, response) => {
  if (request.url !== '/click') return false;
  writeFileSync(`/proc/${shell.child.pid}/clear_refs`, '5');
  rssAtClick = statusKiB(shell.child.pid, 'VmRSS');
  clickedAt = process.hrtime.bigint();
  response.writeHead(200, { 'Access-Control-Allow-Origin': '*' }).end();
  return true;
});
try {
  const ca = readFileSync(join(settings.standinKeyDir, 'update-server.crt'));
  const route = (path, reply) => new Promise((resolve, reject) => {
    const request = https.request(`${updateServer.origin}/__standin/route`, { method: 'POST', ca }, (response) => {
      response.resume();
      response.on('end', resolve);
    });
    request.on('error', reject);
    request.end(JSON.stringify({ path, reply }));
  });
  const packageUrl = `${updateServer.origin}/p/tarno-tools-3.4.0.msi`;
  await route(new URL(settings.updateEndpoint).pathname, { json: { version: 'v3.4.0', notes: 'n', url: packageUrl, signature } });
  await route('/p/tarno-tools-3.4.0.msi', { file: packagePath });

  const { env } = privateEnvironment(join(base, 'home'));
  mkdirSync(join(base, 'home', 'Pemmel画书'), { recursive: true });
  const script = join(base, 'probe.js');
  writeFileSync(script, probeScript(reports.port, `
    const shown = (id) => getComputedStyle(document.getElementById(id)).display !== 'none';
    while (!shown('updModal')) await new Promise((resolve) => setTimeout(resolve, 50));
    await fetch('http://127.0.0.1:${reports.port}/click');
    document.getElementById('updGo').click();`));
  shell = launch(probePath, {
    ...env, TT_PROBE_SCRIPT: script, SYSTEMROOT: systemRoot, TMPDIR: base, NO_PROXY: '127.0.0.1', no_proxy: '127.0.0.1',
  }, base);

  // VmHWM only grows, so its last reading before the end is the peak.
  let peakKiB = 0;
  let hasEnded = false;
  shell.exited.then(() => (hasEnded = true));
  while (!hasEnded) {
    try {
      if (clickedAt) peakKiB = Math.max(peakKiB, statusKiB(shell.child.pid, 'VmHWM'));
    } catch {
      break;  // the shell has ended
    }
    await new Promise((resolve) => setImmediate(resolve));
  }
  const end = await shell.exited;
  const seconds = Number(process.hrtime.bigint() - clickedAt) / 1e9;
  if (end.code !== 0 || !existsSync(started)) throw new Error(`the update did not start the installer: ${JSON.stringify(end)}`);
  const mib = (kib) => kib / 1024;
  console.log(`real shell, confirmed update of ${mebibytes} MiB: click -> installer start ${seconds.toFixed(2)} s`);
  console.log(`  peak RSS from the click to the installer start ${mib(peakKiB).toFixed(1)} MiB = `
    + `${(mib(peakKiB) / mebibytes).toFixed(2)}x the package `
    + `(RSS at the click ${mib(rssAtClick).toFixed(1)} MiB, rise ${mib(peakKiB - rssAtClick).toFixed(1)} MiB)`);
  console.log('  the sealed package sits in the page cache of an unnamed temporary file, '
    + 'not counted in the process\'s memory');
} finally {
  reports.server.close();
  await updateServer.close();
  rmSync(base, { recursive: true, force: true, maxRetries: 3, retryDelay: 100 });
}
