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
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { start as startUpdateServer } from '../../stand-in/update_server.mjs';
import { isRunning, launch, probeScript, until, visibleWindowOf } from '../shell_harness.mjs';
import {
  confirmingScript, freshEnvironment as environmentIn, installerZip, launchProbe as launchProbeOf, signedPackage,
  standInControl, startTestServer,
} from './update_harness.mjs';

const run = promisify(execFile);
const [settingsPath, shellPath, probePath, closeWindowPath, holdUpdateWaitPath] = process.argv.slice(2);
const settings = JSON.parse(readFileSync(settingsPath, 'utf8'));
const base = mkdtempSync(join(tmpdir(), 'tt-update-'));
// A timer that does not keep the test alive once everything else is done.
const timeout = (milliseconds, value) => new Promise((resolve) => setTimeout(() => resolve(value), milliseconds).unref());
const freshEnvironment = (name) => environmentIn(base, name, holdUpdateWaitPath);
const launchProbe = (environment, script) => launchProbeOf(probePath, environment, script);
const { control, route } = standInControl(settings);

// A ZIP with a script named setup.exe that appends its arguments, signed with
// the build's update key.
async function makePackage() {
  const zip = await installerZip(join(base, 'package'), '#!/bin/sh\nprintf \'%s\\n\' "$*" >> "$TT_INSTALLER_OUTPUT"\n');
  return signedPackage(settings, zip);
}

function logLines(path) {
  return readFileSync(path, 'utf8').split('\n');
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
  for (const name of ['install', 'tampered', 'withdrawn']) shells.push((probes[name] = launchProbe(environments[name], confirmingScript(port, name, { alsoInvoke: name === 'install' }))));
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
  assert.deepEqual(await testServer.answerAndState('withdrawn', 'the answer and the own state'), {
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
  assert.deepEqual(await testServer.answerAndState('tampered', 'the answer and the failure'), {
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
