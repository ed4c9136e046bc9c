// What the tests of the update service in the real shell share: a shell's
// private folders with its held update wait, a report server that tells the
// shells apart, the stand-in's control interface, signed packages, and the
// page script that confirms the update dialog on the test's go-ahead.
import { execFile } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import https from 'node:https';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { heldUpdateWait, pageListening } from './held_update_wait.mjs';
import { launch, privateEnvironment, probeScript, startReportServer, until } from '../shell_harness.mjs';

const run = promisify(execFile);
const logFolderName = 'Pemmel画书';

// The private folders of one shell below `base`, with the log folder in its
// LOCALAPPDATA, the file its installer writes to and its held update wait.
export function freshEnvironment(base, name, holdUpdateWaitPath) {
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
export async function startTestServer() {
  const reports = await startReportServer();
  const queues = new Map();
  const queueOf = (name) => queues.get(name) ?? queues.set(name, []).get(name);
  const collect = () => {
    for (let report; (report = reports.takeReport()); ) queueOf(report.shell).push(report.value);
  };
  const nextReport = (name, what) =>
    until(`${name}: ${what}`, 30000, () => (collect(), queueOf(name).shift()), 50).catch((error) => {
      // A probe script that failed reports without a shell's name; its error is shown on a timeout.
      throw new Error(`${error.message} ${JSON.stringify(queueOf(undefined))}`);
    });
  return {
    server: reports.server,
    port: reports.port,
    reportsOf: (name) => (collect(), queueOf(name)),
    nextReport,
    // The call's answer and the dialog's own state line after it are reported
    // from two asynchronous paths of the page; either may come first.
    async answerAndState(name, what) {
      const pair = [await nextReport(name, what), await nextReport(name, what)];
      return { answer: pair.find((report) => 'answer' in report)?.answer, dialog: pair.find((report) => 'dialog' in report)?.dialog };
    },
    goAhead: reports.goAhead,
  };
}

// The page's side: reports once it listens for "update-available", waits for
// the update dialog, reports it, and then, at each go-ahead (GET /go/<name>,
// then /go/<name>2 and so on), stores a value and clicks "立即升级"; it
// reports each state line and each answer of the call as it arrives. With
// `alsoInvoke`, a second confirmation goes straight through the bridge beside
// the first click. Reports are sent one after the other, so the test sees them
// in the order the page made them.
export function confirmingScript(port, name, { alsoInvoke = false } = {}) {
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
    await new Promise((resolve) => {
      if (shown('updModal')) return resolve();
      const observer = new MutationObserver(() => shown('updModal') && (observer.disconnect(), resolve()));
      observer.observe(byId('updModal'), { attributes: true, attributeFilter: ['style', 'class'] });
    });
    await send({ dialog: dialog() });
    new MutationObserver(() => send({ dialog: dialog() })).observe(byId('updState'), { childList: true, characterData: true, subtree: true });
    for (let round = 1; ; ++round) {
      await fetch('http://127.0.0.1:${port}/go/${name}' + (round === 1 ? '' : round));
      localStorage.setItem('probe_before_install', 'kept-${name}');
      byId('updGo').click();
      if (${JSON.stringify(alsoInvoke)} && round === 1) bridge.invoke('confirm_update').catch(() => {});
    }`);
}

// Starts the probe shell with `script` in its page.
export function launchProbe(probePath, environment, script) {
  const scriptPath = join(environment.home, `probe-${Math.random().toString(36).slice(2)}.js`);
  writeFileSync(scriptPath, script);
  return launch(probePath, { ...environment.env, TT_PROBE_SCRIPT: scriptPath }, environment.home);
}

// The stand-in update server's control interface, over https with the local
// certificate: control(path, body) and route(path, reply).
export function standInControl(settings) {
  const control = (path, body) =>
    new Promise((resolve, reject) => {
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
  return { control, route: (path, reply) => control('/__standin/route', { path, reply }) };
}

// The file's bytes and the base64 of its minisign signature by the build's update key.
export async function signedPackage(settings, path) {
  await run('minisign', ['-S', '-s', join(settings.standinKeyDir, 'update.key'), '-m', path, '-x', `${path}.minisig`, '-t', 'stand-in package']);
  return { bytes: readFileSync(path), signature: readFileSync(`${path}.minisig`).toString('base64') };
}

// A ZIP in `folder` with the shell script `installer` as setup.exe and a readme beside it.
export async function installerZip(folder, installer) {
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, 'setup.exe'), installer, { mode: 0o755 });
  writeFileSync(join(folder, 'readme.txt'), 'the stand-in installer\n');
  const zip = join(folder, 'package.zip');
  await run('zip', ['-q', '-j', zip, join(folder, 'setup.exe'), join(folder, 'readme.txt')]);
  return zip;
}
