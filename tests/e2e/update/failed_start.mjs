// Confirmed updates whose installer cannot start, in the real shell under the
// display of the test run, against the stand-in update server on the build's
// configured port. Three shells start together:
//   failed: an "MZ" executable (no program here), then an MSI package while
//           SYSTEMROOT holds no msiexec: each time the page gets the system's
//           text with the single-instance guard already back, and a later
//           launch is forwarded to this shell; then a ZIP whose installer
//           starts with the usual arguments and launches the shell again: that
//           launch becomes the first instance
//   closed: an "MZ" executable, then the window closed: the shell ends with 0
//           and leaves the guard's files as a normal close does
//   plain:  the window closed at once, for the files a normal close leaves
// Usage: node failed_start.mjs <build_settings.json> <tarno-tools> <tarno-tools-probe> <close_window>
//        <hold_update_wait.so> <identifier>
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { start as startUpdateServer } from '../../stand-in/update_server.mjs';
import { launch, listenerOf, runScenario, until, visibleWindowOf, visibleWindowsOf } from '../shell_harness.mjs';
import { confirmingScript, freshEnvironment, installerZip, launchProbe, signedPackage, standInControl, startTestServer } from './update_harness.mjs';

const run = promisify(execFile);
const [settingsPath, shellPath, probePath, closeWindowPath, holdUpdateWaitPath, identifier] = process.argv.slice(2);
const settings = JSON.parse(readFileSync(settingsPath, 'utf8'));
const base = mkdtempSync(join(tmpdir(), 'tt-failed-start-'));
// A timer that does not keep the test alive once everything else is done.
const timeout = (milliseconds, value) => new Promise((resolve) => setTimeout(() => resolve(value), milliseconds).unref());
const manifestPath = new URL(settings.updateEndpoint).pathname;
const { route } = standInControl(settings);

// The installer writes its arguments, launches the shell again from its own
// process and notes the new shell's process id.
const relaunchingInstaller = `#!/bin/sh
printf '%s\\n' "$*" >> "$TT_INSTALLER_OUTPUT"
"$TT_RELAUNCH" </dev/null >/dev/null 2>&1 &
echo $! > "$TT_INSTALLER_OUTPUT.pid.new" && mv "$TT_INSTALLER_OUTPUT.pid.new" "$TT_INSTALLER_OUTPUT.pid"
`;

// Signed packages: two that cannot start here and one ZIP whose installer can.
async function makePackages() {
  const folder = join(base, 'packages');
  mkdirSync(folder);
  const write = (name, bytes) => (writeFileSync(join(folder, name), bytes), join(folder, name));
  return {
    executable: await signedPackage(settings, write('setup.exe', Buffer.from('MZ\x90\x00 not a program here', 'latin1'))),
    msi: await signedPackage(settings, write('setup.msi', Buffer.from('\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 not a package', 'latin1'))),
    zip: await signedPackage(settings, await installerZip(join(folder, 'zip'), relaunchingInstaller)),
  };
}

// The update server offers 3.4.0 with `package` from now on.
async function offer(updateServer, { bytes, signature }) {
  const path = `/p/tarno-tools-3.4.0-${Math.random().toString(36).slice(2)}`;
  await route(path, { bodyBase64: bytes.toString('base64') });
  await route(manifestPath, { json: { version: 'v3.4.0', notes: 'n', url: `${updateServer.origin}${path}`, signature } });
}

// The guard's files in a shell's runtime folder.
const guardFiles = (home) => readdirSync(home).filter((name) => name.startsWith(identifier)).sort();

// Whether the process has ended (a process not yet reaped has no command line).
function hasEnded(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8') === '';
  } catch {
    return true;
  }
}

async function failedStart() {
  const updateServer = await startUpdateServer({ settings });
  const testServer = await startTestServer();
  const shells = [];
  const started = (shell) => (shells.push(shell), shell);
  let relaunchedPid;
  try {
    const packages = await makePackages();
    await offer(updateServer, packages.executable);
    const environments = Object.fromEntries(['failed', 'closed', 'plain'].map((name) => [name, freshEnvironment(base, name, holdUpdateWaitPath)]));
    const failed = environments.failed;
    mkdirSync(join(failed.home, 'windows'));
    Object.assign(failed.env, { SYSTEMROOT: join(failed.home, 'windows'), TT_RELAUNCH: shellPath });
    const port = testServer.port;
    const probes = {};
    for (const name of ['failed', 'closed']) probes[name] = started(launchProbe(probePath, environments[name], confirmingScript(port, name)));
    const plain = started(launch(shellPath, environments.plain.env, environments.plain.home));

    // Plain: closed at once, before its update check.
    await run(closeWindowPath, [await visibleWindowOf(plain.child.pid)]);
    assert.equal((await plain.exited).code, 0);
    const normalClose = guardFiles(environments.plain.home);
    assert.deepEqual(normalClose, [`${identifier}-sim`]);

    const offered = { title: '发现新版本 v3.4.0', version: '最新版本号：3.4.0', state: null, isError: false, buttons: true };
    for (const name of ['failed', 'closed']) {
      assert.deepEqual(await testServer.nextReport(name, 'listening'), { listening: true });
      environments[name].updateWait.release();
      assert.deepEqual(await testServer.nextReport(name, 'the dialog'), { dialog: offered });
    }
    const downloading = { ...offered, state: '⏳ 正在下载升级包，请稍候…', buttons: false };
    const failure = (text) => ({ answer: { status: 400, value: text }, dialog: { ...offered, state: '⚠️ 下载升级失败：' + text, isError: true } });
    const endpoint = join(failed.home, `${identifier}-siw`);

    // A launch now ends with 0 and says nothing, which it does once the
    // instance at the endpoint has taken its launch; `pid` serves the
    // endpoint, before and after, with its one window.
    const expectForwardedTo = async (pid, what) => {
      assert.equal(listenerOf(endpoint), pid, what);
      const later = started(launch(shellPath, failed.env, failed.home));
      const end = await Promise.race([later.exited, timeout(20000, { code: 'timeout' })]);
      assert.deepEqual({ code: end.code, stderr: end.stderr }, { code: 0, stderr: '' }, what);
      assert.equal((await visibleWindowsOf(pid)).length, 1, what);
      assert.equal(listenerOf(endpoint), pid, what);
    };

    // Round 1, both shells: the executable cannot start. The guard is back
    // when the answer comes.
    for (const name of ['failed', 'closed']) {
      await testServer.goAhead(name);
      assert.deepEqual(await testServer.nextReport(name, 'download state'), { dialog: downloading });
      assert.deepEqual(await testServer.answerAndState(name, 'the failure'), failure('Exec format error (os error 8)'));
    }
    await expectForwardedTo(probes.failed.child.pid, 'after the executable');

    // Closed after a failed start: the exit hooks run again.
    await run(closeWindowPath, [await visibleWindowOf(probes.closed.child.pid)]);
    const closedEnd = await probes.closed.exited;
    assert.equal(closedEnd.code, 0, closedEnd.stderr);
    assert.deepEqual(guardFiles(environments.closed.home), normalClose);

    // Round 2: the MSI package, with no msiexec under SYSTEMROOT.
    await offer(updateServer, packages.msi);
    await testServer.goAhead('failed2');
    assert.deepEqual(await testServer.nextReport('failed', 'download state'), { dialog: downloading });
    assert.deepEqual(await testServer.answerAndState('failed', 'the failure'), failure('No such file or directory (os error 2)'));
    await expectForwardedTo(probes.failed.child.pid, 'after the MSI package');
    assert.equal(existsSync(failed.installerOutput), false);

    // Round 3: the ZIP's installer starts; the shell ends with 0, unanswered.
    await offer(updateServer, packages.zip);
    await testServer.goAhead('failed3');
    const installEnd = await Promise.race([probes.failed.exited, timeout(30000, { code: 'timeout' })]);
    assert.equal(installEnd.code, 0, installEnd.stderr);
    for (const report of testServer.reportsOf('failed')) assert.deepEqual(report, { dialog: downloading }, 'no answer reached the page');
    const pidFile = `${failed.installerOutput}.pid`;
    relaunchedPid = Number(await until('the relaunch', 20000, () => existsSync(pidFile) && readFileSync(pidFile, 'utf8')));
    assert.equal(readFileSync(failed.installerOutput, 'utf8'), '/P /UPDATE /R /ARGS\n');
    const relaunchedWindow = await visibleWindowOf(relaunchedPid);
    await until('the relaunch to serve the guard', 20000, () => listenerOf(endpoint) === relaunchedPid, 50);
    await expectForwardedTo(relaunchedPid, 'after the relaunch');
    await run(closeWindowPath, [relaunchedWindow]);
    await until('the relaunch to end', 20000, () => hasEnded(relaunchedPid), 50);
    assert.deepEqual(guardFiles(failed.home), normalClose);
  } catch (error) {
    // What the shells said tells a slow machine from a stuck shell.
    for (const shell of shells) if (shell.child.exitCode === null && shell.child.signalCode === null) shell.child.kill();
    for (const { stderr } of await Promise.race([Promise.all(shells.map((shell) => shell.exited)), timeout(5000, [])])) if (stderr) console.error(stderr);
    throw error;
  } finally {
    for (const shell of shells) if (shell.child.exitCode === null && shell.child.signalCode === null) shell.child.kill();
    if (relaunchedPid && !hasEnded(relaunchedPid)) process.kill(relaunchedPid);
    testServer.server.closeAllConnections();
    testServer.server.close();
    await updateServer.close();
  }
}

await runScenario({ 'failed-start': failedStart }, 'failed-start', [base]);
