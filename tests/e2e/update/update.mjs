// The update service in the real shell, under the display of the test run
// (Xvfb), against the stand-in update server on the build's configured port.
// Four shells start together; the first check offers 3.4.0 to all of them.
// Each shell's four-second wait before its check is held until the test lets
// it go (hold_update_wait.c): for the three pages, once they listen.
//   install:   "立即升级" downloads, verifies and starts the installer; the
//              shell exits 0 with the call unanswered; local storage is kept
//   tampered:  the package does not match its signature: the error shows, the
//              buttons come back and the shell keeps running
//   withdrawn: the server answers 204 at the confirmation: the empty answer
//   closed:    the window closed during the four-second wait: log untouched
// Usage: node update.mjs <build_settings.json> <tarno-tools> <tarno-tools-probe> <close_window> <hold_update_wait.so>
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import https from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { start as startUpdateServer } from '../../stand-in/update_server.mjs';
import { heldUpdateWait, pageListening } from './held_update_wait.mjs';
import { isRunning, launch, privateEnvironment, probeScript, startReportServer, until, visibleWindowOf } from '../shell_harness.mjs';

const run = promisify(execFile);
const [settingsPath, shellPath, probePath, closeWindowPath, holdUpdateWaitPath] = process.argv.slice(2);
const settings = JSON.parse(readFileSync(settingsPath, 'utf8'));
const base = mkdtempSync(join(tmpdir(), 'tt-update-'));
// A timer that does not keep the test alive once everything else is done.
const timeout = (milliseconds, value) => new Promise((resolve) => setTimeout(() => resolve(value), milliseconds).unref());
const logFolderName = 'Pemmel画书';

// The private folders of one shell, with the log folder in its LOCALAPPDATA,
// the file its installer writes to and its held update wait.
function freshEnvironment(name) {
  const { base: home, env } = privateEnvironment(join(base, name));
  mkdirSync(join(home, logFolderName), { recursive: true });
  const installerOutput = join(home, 'installer-output.txt');
  const updateWait = heldUpdateWait(holdUpdateWaitPath, join(home, 'update-wait'));
  return {
    home,
    log: join(home, logFolderName, 'updater.log'),
    installerOutput,
    updateWait,
    env: {
      ...env, ...updateWait.env, TMPDIR: home, TT_INSTALLER_OUTPUT: installerOutput,
      NO_PROXY: '127.0.0.1,localhost', no_proxy: '127.0.0.1,localhost',
    },
  };
}

// Reports carry the shell's name; each shell's confirmation waits for the
// test's go-ahead (GET /go/<shell>, held until given).
async function startTestServer() {
  const reports = await startReportServer();
  const queues = new Map();
  const queueOf = (name) => queues.get(name) ?? queues.set(name, []).get(name);
  const collect = () => {
    for (let report; (report = reports.takeReport()); ) queueOf(report.shell).push(report.value);
  };
  return {
    server: reports.server,
    port: reports.port,
    reportsOf: (name) => (collect(), queueOf(name)),
    // A probe script that failed reports without a shell's name; its error is shown on a timeout.
    nextReport: (name, what) =>
      until(`${name}: ${what}`, 30000, () => (collect(), queueOf(name).shift()), 50).catch((error) => {
        throw new Error(`${error.message} ${JSON.stringify(queueOf(undefined))}`);
      }),
    goAhead: reports.goAhead,
  };
}

// The page's side: reports once it listens for "update-available", waits for
// the update dialog, reports it, waits for the go-ahead, stores a value, clicks
// "立即升级" and reports each state line and the call's answer as it arrives.
// Reports are sent one after the other, so the test sees them in the order the
// page made them.
function confirmingScript(port, name) {
  return probeScript(port, `
    let sent = Promise.resolve();
    const send = (value) => (sent = sent.then(() => report({ shell: ${JSON.stringify(name)}, value })));
    ${pageListening}
    await send({ listening: true });
    const pageFetch = window.fetch;
    window.fetch = async (...args) => {
      const response = await pageFetch(...args);
      if (String(args[0]).endsWith('/confirm_update'))
        response.clone().json().then((value) => send({ answer: { status: response.status, value } }));
      return response;
    };
    const byId = (id) => document.getElementById(id);
    const shown = (id) => getComputedStyle(byId(id)).display !== 'none';
    const dialog = () => ({
      title: byId('updTitle').textContent, version: byId('updVer').textContent, state: shown('updState') ? byId('updState').textContent : null,
      isError: byId('updState').classList.contains('err'), buttons: shown('updBtns'),
    });
    while (!shown('updModal')) await new Promise((resolve) => setTimeout(resolve, 50));
    await send({ dialog: dialog() });
    await fetch('http://127.0.0.1:${port}/go/${name}');
    new MutationObserver(() => send({ dialog: dialog() })).observe(byId('updState'), { childList: true, characterData: true, subtree: true });
    localStorage.setItem('probe_before_install', 'kept-${name}');
    byId('updGo').click();
    // A second confirmation at the same time, straight through the bridge.
    if (${JSON.stringify(name === 'install')}) bridge.invoke('confirm_update').catch(() => {});`);
}

function launchProbe(environment, script) {
  const scriptPath = join(environment.home, `probe-${Math.random().toString(36).slice(2)}.js`);
  writeFileSync(scriptPath, script);
  return launch(probePath, { ...environment.env, TT_PROBE_SCRIPT: scriptPath }, environment.home);
}

// The stand-in's control interface, over https with the local certificate.
function control(path, body) {
  return new Promise((resolve, reject) => {
    const request = https.request(
      `https://127.0.0.1:${settings.standinPortBase + 4}${path}`,
      { method: body ? 'POST' : 'GET', ca: readFileSync(join(settings.standinKeyDir, 'update-server.crt')), headers: { 'Content-Type': 'application/json' } },
      (response) => {
        let text = '';
        response.on('data', (chunk) => (text += chunk));
        response.on('end', () => resolve(JSON.parse(text)));
      },
    );
    request.on('error', reject);
    request.end(body ? JSON.stringify(body) : undefined);
  });
}
const route = (path, reply) => control('/__standin/route', { path, reply });

// A ZIP with a script named setup.exe that appends its arguments, signed with
// the build's update key.
async function makePackage() {
  const folder = join(base, 'package');
  mkdirSync(folder);
  writeFileSync(join(folder, 'setup.exe'), '#!/bin/sh\nprintf \'%s\\n\' "$*" >> "$TT_INSTALLER_OUTPUT"\n', { mode: 0o755 });
  writeFileSync(join(folder, 'readme.txt'), 'the stand-in installer\n');
  const zip = join(folder, 'package.zip');
  await run('zip', ['-q', '-j', zip, join(folder, 'setup.exe'), join(folder, 'readme.txt')]);
  await run('minisign', ['-S', '-s', join(settings.standinKeyDir, 'update.key'), '-m', zip, '-x', `${zip}.minisig`, '-t', 'stand-in package']);
  return { bytes: readFileSync(zip), signature: readFileSync(`${zip}.minisig`).toString('base64') };
}

function logLines(path) {
  return readFileSync(path, 'utf8').split('\n');
}

// The call's answer and the dialog's own state line after it are reported
// from two asynchronous paths of the page; either may come first.
async function answerAndState(name, what) {
  const reports = [await testServer.nextReport(name, what), await testServer.nextReport(name, what)];
  return { answer: reports.find((report) => 'answer' in report)?.answer, dialog: reports.find((report) => 'dialog' in report)?.dialog };
}

const manifestPath = new URL(settings.updateEndpoint).pathname;
const updateServer = await startUpdateServer({ settings });
const testServer = await startTestServer();
const shells = [];
try {
  const { bytes, signature } = await makePackage();
  const packageUrl = `${updateServer.origin}/p/tarno-tools-3.4.0.zip`;
  const offer = () => route(manifestPath, { json: { version: 'v3.4.0', notes: 'n', url: packageUrl, signature } });
  await offer();
  await route('/p/tarno-tools-3.4.0.zip', { bodyBase64: bytes.toString('base64') });

  const environments = Object.fromEntries(['install', 'tampered', 'withdrawn', 'closed'].map((name) => [name, freshEnvironment(name)]));
  const seeded = '[1] 开始检查更新 (version=3.3.6)\n[1] 无可用更新\n';
  writeFileSync(environments.closed.log, seeded);
  const port = testServer.port;
  const probes = {};
  for (const name of ['install', 'tampered', 'withdrawn']) shells.push((probes[name] = launchProbe(environments[name], confirmingScript(port, name))));
  const closed = launch(shellPath, environments.closed.env, environments.closed.home);
  shells.push(closed);

  // Closed while the update thread waits: the process ends and the log keeps only its old lines.
  const closedWindow = await visibleWindowOf(closed.child.pid);
  await until('the update thread to wait', 20000, environments.closed.updateWait.hasBegun, 50);
  await run(closeWindowPath, [closedWindow]);
  const closedEnd = await closed.exited;
  assert.equal(closedEnd.code, 0, closedEnd.stderr);
  assert.equal(readFileSync(environments.closed.log, 'utf8'), seeded);

  // Once the wait ends, every page shows the dialog for 3.4.0.
  for (const name of ['install', 'tampered', 'withdrawn']) {
    assert.deepEqual(await testServer.nextReport(name, 'listening'), { listening: true }, name);
    environments[name].updateWait.release();
  }
  const offered = { title: '发现新版本 v3.4.0', version: '最新版本号：3.4.0', state: null, isError: false, buttons: true };
  for (const name of ['install', 'tampered', 'withdrawn']) {
    assert.deepEqual(await testServer.nextReport(name, 'the dialog'), { dialog: offered }, name);
    const lines = logLines(environments[name].log);
    assert.equal(lines.length, 3, lines.join('\n'));
    assert.match(lines[0], /^\[(\d+)\] 开始检查更新 \(version=3\.3\.7\)$/);
    const stamp = /^\[(\d+)\]/.exec(lines[0])[1];
    assert.equal(lines[1], `[${stamp}] 发现新版本: 3.4.0 (current=3.3.7)`);
    assert.equal(lines[2], '');
  }

  // Withdrawn: 204 at the confirmation gives the empty answer, nothing is downloaded.
  await control('/__standin/reset', {});
  await route(manifestPath, { status: 204 });
  await testServer.goAhead('withdrawn');
  const downloading = { ...offered, state: '⏳ 正在下载升级包，请稍候…', buttons: false };
  assert.deepEqual(await testServer.nextReport('withdrawn', 'download state'), { dialog: downloading });
  assert.deepEqual(await answerAndState('withdrawn', 'the answer and the own state'), {
    answer: { status: 200, value: '' },
    dialog: { ...offered, state: 'ℹ️ 当前已是最新版本，无需升级。' },
  });
  // Other shells of the test run may ask for the manifest too; nobody asked for a package.
  const asked = (await control('/__standin/log')).map((request) => request.path);
  assert.ok(asked.includes(manifestPath), asked.join());
  assert.deepEqual(asked.filter((path) => path !== manifestPath), []);

  // Tampered: the package no longer matches its signature.
  await offer();
  await route('/p/tarno-tools-3.4.0.zip', { bodyBase64: Buffer.concat([bytes, Buffer.from('x')]).toString('base64') });
  await testServer.goAhead('tampered');
  assert.deepEqual(await testServer.nextReport('tampered', 'download state'), { dialog: downloading });
  const failure = 'The signature verification failed';
  assert.deepEqual(await answerAndState('tampered', 'the answer and the failure'), {
    answer: { status: 400, value: failure },
    dialog: { ...offered, state: '⚠️ 下载升级失败：' + failure, isError: true },
  });
  assert.equal(existsSync(environments.tampered.installerOutput), false);
  assert.equal(probes.tampered.child.exitCode, null, 'the shell keeps running');

  // Install: the installer starts with the update arguments and the shell ends with 0, unanswered.
  await route('/p/tarno-tools-3.4.0.zip', { bodyBase64: bytes.toString('base64') });
  await testServer.goAhead('install');
  const installEnd = await Promise.race([probes.install.exited, timeout(30000, { code: 'timeout' })]);
  assert.equal(installEnd.code, 0, installEnd.stderr);
  // Two confirmations ran at once; one installer started. The shell has
  // ended, so every installer it started runs already or is done.
  await until('the installer to end', 10000, () => !isRunning(environments.install.home, 'setup.exe'), 50);
  assert.equal(existsSync(environments.install.installerOutput) && readFileSync(environments.install.installerOutput, 'utf8'), '/P /UPDATE /R /ARGS\n');
  for (const report of testServer.reportsOf('install')) assert.deepEqual(report, { dialog: downloading }, 'no answer reached the page');

  // The value stored just before the installer started is there in the next run.
  const afterwards = launchProbe(environments.install, probeScript(port, `
    await report({ shell: 'afterwards', value: { stored: localStorage.getItem('probe_before_install') } });
    await call('plugin:process|exit', { code: 0 });`));
  shells.push(afterwards);
  assert.deepEqual(await testServer.nextReport('afterwards', 'the stored value'), { stored: 'kept-install' });
  assert.equal((await afterwards.exited).code, 0);
  console.log('update: passed');
} catch (error) {
  console.error(error);
  process.exitCode = 1;
} finally {
  for (const shell of shells) if (shell.child.exitCode === null && shell.child.signalCode === null) shell.child.kill();
  await Promise.race([Promise.all(shells.map((shell) => shell.exited)), timeout(5000)]);
  testServer.server.closeAllConnections();
  testServer.server.close();
  await updateServer.close();
  try {
    rmSync(base, { recursive: true, force: true, maxRetries: 3, retryDelay: 100 });
  } catch {
    // A leftover temp folder is harmless.
  }
}
