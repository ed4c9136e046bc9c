// The update as a person walks it with the run command's stand-in, in the real
// shell under the display of the test run: the running version's signed release
// gives "无可用更新"; after the publish command the dialog offers the newer
// one, and "立即升级" starts its installer, which writes its arguments. The
// second shell's four-second wait lasts until its page listens (hold_update_wait.c).
// Usage: node walk.mjs <build_settings.json> <tarno-tools> <tarno-tools-probe> <hold_update_wait.so>
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { start as startUpdateServer } from '../../stand-in/update_server.mjs';
import { heldUpdateWait, pageListening } from './held_update_wait.mjs';
import { isRunning, launch, privateEnvironment, probeScript, runScenario, startReportServer, until } from '../shell_harness.mjs';

const run = promisify(execFile);
const [settingsPath, shellPath, probePath, holdUpdateWaitPath] = process.argv.slice(2);
const base = mkdtempSync(join(tmpdir(), 'tt-update-walk-'));
// The releases of this run stay in its own folder, away from the build's.
const settings = { ...JSON.parse(readFileSync(settingsPath, 'utf8')), standinReleaseDir: join(base, 'releases') };
const publishCommand = fileURLToPath(new URL('../../stand-in/publish_update.mjs', import.meta.url));

function freshEnvironment(name) {
  const { base: home, env } = privateEnvironment(join(base, name));
  mkdirSync(join(home, 'Pemmel画书'), { recursive: true });
  return { home, log: join(home, 'Pemmel画书', 'updater.log'), env: { ...env, TMPDIR: home, NO_PROXY: '127.0.0.1', no_proxy: '127.0.0.1' } };
}

async function walk() {
  const updateServer = await startUpdateServer({ settings, publishReleases: true });
  const reports = await startReportServer();
  const shells = [];
  // Ends the shells still running; gives what each of them said.
  const stopShells = () => {
    for (const shell of shells) if (shell.child.exitCode === null && shell.child.signalCode === null) shell.child.kill();
    return Promise.all(shells.map((shell) => shell.exited));
  };
  try {
    const current = freshEnvironment('current');
    const shell = launch(shellPath, current.env, current.home);
    shells.push(shell);
    const lines = await until('the check of the running version', 30000, () => {
      const logged = existsSync(current.log) ? readFileSync(current.log, 'utf8').split('\n') : [];
      return logged.length === 3 && logged;
    });
    assert.match(lines[0], /^\[\d+\] 开始检查更新 \(version=3\.3\.7\)$/);
    assert.match(lines[1], /^\[\d+\] 无可用更新$/);
    shell.child.kill();

    const settingsFile = join(base, 'build_settings.json');
    writeFileSync(settingsFile, JSON.stringify(settings));
    const published = await run('node', [publishCommand, '--settings', settingsFile]);
    assert.match(published.stdout, /3\.3\.8 published/);

    const newer = freshEnvironment('newer');
    const updateWait = heldUpdateWait(holdUpdateWaitPath, join(newer.home, 'update-wait'));
    const scriptPath = join(newer.home, 'probe.js');
    writeFileSync(scriptPath, probeScript(reports.port, `
      ${pageListening}
      await report({ listening: true });
      const byId = (id) => document.getElementById(id);
      while (getComputedStyle(byId('updModal')).display === 'none') await new Promise((resolve) => setTimeout(resolve, 50));
      await report({ title: byId('updTitle').textContent });
      byId('updGo').click();`));
    const probe = launch(probePath, { ...newer.env, ...updateWait.env, TT_PROBE_SCRIPT: scriptPath }, newer.home);
    shells.push(probe);
    assert.deepEqual(await until('the page to listen', 60000, reports.takeReport), { listening: true });
    updateWait.release();
    assert.deepEqual(await until('the dialog', 60000, reports.takeReport), { title: '发现新版本 v3.3.8' });
    const end = await probe.exited;
    assert.equal(end.code, 0, end.stderr);
    const arguments_ = join(settings.standinReleaseDir, 'installer-arguments.txt');
    // The shell has ended, so the installer it started (from its TMPDIR) runs already or is done.
    await until('the installer to end', 10000, () => !isRunning(newer.home, 'setup.exe'));
    assert.equal(existsSync(arguments_) && readFileSync(arguments_, 'utf8'), '/P\n/UPDATE\n/R\n/ARGS\n');
  } catch (error) {
    // What the shells said tells a slow machine from a stuck shell.
    for (const { stderr } of await stopShells()) if (stderr) console.error(stderr);
    throw error;
  } finally {
    await stopShells();
    reports.server.close();
    await updateServer.close();
  }
}

await runScenario({ walk }, 'walk', [base]);
