// The page commands and the start-up hook in the real shell, under the display
// of the test run (Xvfb).
// Usage: node commands.mjs <scenario> <tarno-tools> <tarno-tools-probe>
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { isRunning, launch as launchProgram, privateEnvironment, probeScript, runScenario, sleep, startReportServer, until } from '../shell_harness.mjs';

const run = promisify(execFile);
const [scenario, shellPath, probePath] = process.argv.slice(2);
const { base, env } = privateEnvironment(mkdtempSync(join(tmpdir(), 'tt-commands-')));
// A timer that does not keep the test alive once everything else is done.
const timeout = (milliseconds, value) => new Promise((resolve) => setTimeout(() => resolve(value), milliseconds).unref());

function launch(path, extraEnv = {}, cwd = base) {
  return launchProgram(path, { ...env, ...extraEnv }, cwd);
}

async function stop(shell) {
  shell.child.kill();
  await Promise.race([shell.exited, timeout(10000)]);
}

// The search fails when another program's window goes away while it runs, and
// finding nothing counts as a failure too: both are asked again.
async function visibleWindowsOf(pid) {
  for (let attempt = 0; ; attempt++) {
    try {
      const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--pid', String(pid)]);
      return stdout.trim().split('\n').filter(Boolean);
    } catch (error) {
      if (attempt === 4) return [];
      await sleep(100);
    }
  }
}

// Reports from the probe script and the frame page arrive as POSTs to /report.
// The frame page reports its context menus, the first pointer move and each
// "q" key it gets.
async function startServer() {
  const { server, port, takeReport } = await startReportServer((request, response) => {
    if (request.url !== '/frame.html') return false;
    response.writeHead(200, { 'Content-Type': 'text/html' }).end(`<!doctype html>
<body style="margin:0;background:#fff;height:100vh"><script>
const report = (value) => fetch('/report', { method: 'POST', body: JSON.stringify(value) });
document.addEventListener('contextmenu', () => report({ contextmenu: 'frame' }));
document.addEventListener('mousemove', () => report({ pointer: 'frame' }), { once: true });
document.addEventListener('keydown', (event) => event.key === 'q' && report({ marker: 'frame' }));
</script>`);
    return true;
  });
  const nextReport = (what, milliseconds = 30000) => until(what, milliseconds, takeReport);
  return { server, port, nextReport, takeReport };
}

// Runs the probe shell with `body` as an async script in the local page, which
// can `report(value)` and `call(name, args)` (giving { ok, value }).
function runProbe(port, body, extraEnv = {}, program = probePath, cwd = base) {
  const scriptPath = join(base, 'probe.js');
  writeFileSync(scriptPath, probeScript(port, body));
  return launch(program, { ...extraEnv, TT_PROBE_SCRIPT: scriptPath }, cwd);
}

const scenarios = {
  // The hook retitles the window with the version.
  async title() {
    const shell = launch(shellPath);
    try {
      const [id] = await until('the window', 20000, () => visibleWindowsOf(shell.child.pid).then((ids) => ids.length && ids));
      await until('the new title', 10000, async () => (await run('xdotool', ['getwindowname', id])).stdout.trim() === 'Pemmel工作台 v3.3.7');
    } finally {
      await stop(shell);
    }
  },

  // Right clicks on the page and inside a remote frame open no menu: the page
  // sees each click, and the key "q" pressed after it reaches the page, which
  // it would not while a menu held the keyboard; no second window of the
  // shell appears.
  async 'context-menu'() {
    const { server, port, takeReport } = await startServer();
    // Pointer reports come once per document, and may come early (the engine
    // also moves a resting pointer over new content): they are kept apart.
    const pointerSeenOn = new Set();
    const otherReports = [];
    const sortReports = () => {
      for (let report; (report = takeReport()); ) report.pointer ? pointerSeenOn.add(report.pointer) : otherReports.push(report);
    };
    const nextReport = (what, milliseconds = 30000) => until(what, milliseconds, () => (sortReports(), otherReports.shift()));
    const pointerOn = (where) => until(`the pointer on the ${where}`, 10000, () => (sortReports(), pointerSeenOn.has(where)));
    const shell = runProbe(port, `
      document.body.replaceChildren();
      document.body.style.cssText = 'margin:0;background:#fff;height:100vh';
      document.querySelectorAll('body ~ *, #loginOverlay').forEach((element) => element.remove());
      // The page's own script cancels the event; stopping it first leaves the
      // native setting as the only thing that keeps the menu closed.
      window.addEventListener('contextmenu', (event) => {
        event.stopImmediatePropagation();
        report({ contextmenu: 'page' });
      }, true);
      document.addEventListener('mousemove', () => report({ pointer: 'page' }), { once: true });
      window.addEventListener('keydown', (event) => event.key === 'q' && report({ marker: 'page' }));
      const frame = document.createElement('iframe');
      frame.src = 'http://127.0.0.1:${port}/frame.html';
      frame.style.cssText = 'position:fixed;left:50%;top:0;width:50%;height:100%;border:0';
      const loaded = new Promise((resolve) => frame.addEventListener('load', resolve, { once: true }));
      document.body.appendChild(frame);
      await loaded;
      await report({ ready: true });`);
    try {
      assert.deepEqual(await nextReport('the probe page'), { ready: true });
      const [id] = await visibleWindowsOf(shell.child.pid);
      // Windows of tests running alongside open at the top left of the display
      // (1920x1200); clicked at its lower right, this window stays uncovered.
      await run('xdotool', ['windowmove', '--sync', id, '640', '400']);
      const noMenuFor = async (what) => {
        await run('xdotool', ['windowfocus', '--sync', id]);
        await run('xdotool', ['key', 'q']);
        assert.ok((await nextReport(`the key after ${what}; a menu would have taken it`, 10000)).marker);
        assert.deepEqual(await visibleWindowsOf(shell.child.pid), [id], `a menu opened for ${what}`);
        await run('xdotool', ['key', 'Escape']);
      };
      for (const [where, x] of [['page', 320], ['frame', 960]]) {
        await run('xdotool', ['windowraise', id]);
        // The pointer enters first: a menu needs a pointer the window has seen.
        await run('xdotool', ['mousemove', '--window', id, String(x), '600']);
        await pointerOn(where);
        await run('xdotool', ['click', '3']);
        assert.deepEqual(await nextReport(`the click on the ${where}`, 10000), { contextmenu: where });
        await noMenuFor(`a click on the ${where}`);
        await run('xdotool', ['windowfocus', '--sync', id]);
        await run('xdotool', ['key', 'shift+F10']);
        assert.ok((await nextReport('the menu key', 10000)).contextmenu);
        await noMenuFor(`Shift+F10 after a click on the ${where}`);
      }
    } finally {
      await stop(shell);
      server.close();
    }
  },

  // exit_app, whatever its arguments, ends the program with exit code 0.
  async 'exit-app'() {
    const { server, port, nextReport } = await startServer();
    const shell = runProbe(port, `
      await report({ calling: true });
      const reply = await call('exit_app', { code: 3, app: 'ignored' });
      await report({ reply });`);
    try {
      assert.deepEqual(await nextReport('the probe page'), { calling: true });
      const ended = await Promise.race([shell.exited, timeout(15000, { code: 'timed out', stderr: '' })]);
      assert.equal(ended.code, 0, ended.stderr);
      // The update check, 4 s after start, may have told on stderr why it has
      // no log and no server here; nothing else may show.
      const otherLines = ended.stderr.split('\n').filter((line) => line !== '' && !/^(update log |HTTP client: )/.test(line));
      assert.deepEqual(otherLines, []);
    } finally {
      await stop(shell);
      server.close();
    }
  },

  // engine_path and spawn_engine from the page: the engine beside a copy of the
  // shell starts once per call, without arguments, in the shell's working folder,
  // inheriting no descriptor beyond the standard streams and no signal setting.
  async 'spawn-engine'() {
    const folder = join(base, 'installed 工作台');
    const engine = join(folder, 'engine', 'jiv-engine.exe');
    const records = join(base, 'records');
    const work = join(base, 'work');
    for (const path of [join(folder, 'engine'), records, work]) mkdirSync(path, { recursive: true });
    copyFileSync(probePath, join(folder, 'tarno-tools'));
    chmodSync(join(folder, 'tarno-tools'), 0o755);
    writeFileSync(engine, `#!/bin/sh
record="${records}/$$"
descriptors=$(ls /proc/self/fd | sort -n | tr '\\n' ' ')
signals=$(grep -E '^Sig(Blk|Ign)' /proc/$$/status | tr -s '\\t\\n' '  ')
{ printf '%s\\n' "$#"; pwd -P; echo "$descriptors"; echo "$signals"; } > "$record.part" && mv "$record.part" "$record"
`);
    chmodSync(engine, 0o755);
    const { server, port, nextReport } = await startServer();
    const shell = runProbe(port, `
      await report({ path: await call('engine_path'), first: await call('spawn_engine'), second: await call('spawn_engine') });`,
      {}, join(folder, 'tarno-tools'), work);
    try {
      const replies = await nextReport('the replies');
      assert.deepEqual(replies, { path: { ok: true, value: engine }, first: { ok: true, value: true }, second: { ok: true, value: true } });
      const started = await until('two engines', 10000, () => {
        const names = readdirSync(records).filter((name) => !name.endsWith('.part'));
        return names.length === 2 && names.map((name) => readFileSync(join(records, name), 'utf8').split('\n'));
      });
      for (const [argumentCount, folderOfEngine, descriptors, signals] of started) {
        assert.equal(argumentCount, '0');
        assert.equal(folderOfEngine, work);
        // The standard streams and the folder the listing reads: nothing else of the shell's.
        assert.equal(descriptors.trim(), '0 1 2 3');
        // No standard signal blocked or ignored, though the web engine ignores
        // SIGPIPE in the shell (the C library keeps its own signals, 32 and up).
        const [, blocked, ignored] = /SigBlk: ([0-9a-f]+) SigIgn: ([0-9a-f]+)/.exec(signals);
        assert.equal(BigInt('0x' + blocked) & 0x7fffffffn, 0n, signals);
        assert.equal(BigInt('0x' + ignored) & 0x7fffffffn, 0n, signals);
      }
    } finally {
      await stop(shell);
      server.close();
    }
  },

  // open_url hands what passes its test, unchanged, to the desktop's default
  // handler: here a stub registered for http and https in the private XDG folders.
  async 'open-url'() {
    const opened = join(base, 'opened');
    mkdirSync(opened);
    const handler = join(base, 'stub-browser');
    writeFileSync(handler, `#!/bin/sh\nprintf '%s' "$1" > "${opened}/$$.part" && mv "${opened}/$$.part" "${opened}/$$"\n`);
    chmodSync(handler, 0o755);
    mkdirSync(join(env.XDG_DATA_HOME, 'applications'), { recursive: true });
    writeFileSync(join(env.XDG_DATA_HOME, 'applications', 'tt-stub-browser.desktop'),
      `[Desktop Entry]\nType=Application\nName=Stub browser\nExec=${handler} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n`);
    mkdirSync(env.XDG_CONFIG_HOME, { recursive: true });
    writeFileSync(join(env.XDG_CONFIG_HOME, 'mimeapps.list'),
      '[Default Applications]\nx-scheme-handler/http=tt-stub-browser.desktop\nx-scheme-handler/https=tt-stub-browser.desktop\n');

    const urls = ['', '   ', '\u3000', ' https://example.invalid/', 'HTTPS://example.invalid/', 'mailto:someone@example.invalid',
      'file:///etc/passwd', 'http://', 'https://example.invalid/a b?c=1 '];
    const { server, port, nextReport } = await startServer();
    const shell = runProbe(port, `
      const replies = [];
      for (const url of ${JSON.stringify(urls)}) replies.push(await call('open_url', { url }));
      replies.push(await call('open_url', { url: null }));
      await report({ replies });`);
    try {
      const { replies, probeError } = await nextReport('the replies');
      assert.equal(probeError, undefined, probeError);
      const unsupported = { ok: false, value: '不支持的链接' };
      const passed = { ok: true, value: null };
      assert.deepEqual(replies, [passed, passed, passed, unsupported, unsupported, unsupported, unsupported, passed, passed,
        { ok: false, value: 'invalid args \`url\` for command \`open_url\`: invalid type: null, expected a string' }]);
      // Every call has returned, so every stub browser it started runs already or is done.
      await until('the stub browsers to end', 10000, () => !isRunning(handler));
      const handed = readdirSync(opened).filter((name) => !name.endsWith('.part')).map((name) => readFileSync(join(opened, name), 'utf8'));
      assert.deepEqual(handed.sort(), ['http://', 'https://example.invalid/a b?c=1 ']);
      assert.equal(readdirSync(opened).length, 2, 'nothing else was opened');
    } finally {
      await stop(shell);
      server.close();
    }
  },

  // With no default handler for the address anywhere, or one that cannot
  // start, open_url and the shell plugin's open answer the system error text,
  // and the desktop's own reason goes to stderr. The system's data folders stay
  // (the web engine needs their settings schemas), all but the applications;
  // the one handler, for http, is to start in a folder that does not exist.
  async 'open-url-no-handler'() {
    const nowhere = join(base, 'nowhere');
    const systemData = join(base, 'system-data');
    mkdirSync(nowhere);
    mkdirSync(systemData);
    for (const name of readdirSync('/usr/share')) {
      if (name !== 'applications') symlinkSync(join('/usr/share', name), join(systemData, name));
    }
    mkdirSync(join(env.XDG_DATA_HOME, 'applications'), { recursive: true });
    writeFileSync(join(env.XDG_DATA_HOME, 'applications', 'tt-unstartable.desktop'),
      `[Desktop Entry]\nType=Application\nName=Unstartable\nExec=/bin/true %u\nPath=${nowhere}/gone\nMimeType=x-scheme-handler/http;\nNoDisplay=true\n`);
    mkdirSync(env.XDG_CONFIG_HOME, { recursive: true });
    writeFileSync(join(env.XDG_CONFIG_HOME, 'mimeapps.list'), '[Default Applications]\nx-scheme-handler/http=tt-unstartable.desktop\n');
    const { server, port, nextReport } = await startServer();
    const urls = ['https://example.invalid/', 'http://example.invalid/'];
    const shell = runProbe(port, `
      const replies = [];
      for (const url of ${JSON.stringify(urls)}) {
        replies.push(await call('open_url', { url }), await call('plugin:shell|open', { path: url }));
      }
      await report({ replies });`,
    { XDG_DATA_DIRS: systemData, XDG_CONFIG_DIRS: nowhere, LC_ALL: 'C.UTF-8' });
    let stderr = '';
    shell.child.stderr.on('data', (chunk) => (stderr += chunk));
    try {
      const { replies, probeError } = await nextReport('the replies');
      assert.equal(probeError, undefined, probeError);
      const unsupported = { ok: false, value: 'Operation not supported (os error 95)' };
      const missing = { ok: false, value: 'No such file or directory (os error 2)' };
      assert.deepEqual(replies, [unsupported, unsupported, missing, missing]);
      // Each failure wrote its line before it answered, but the pipe may be
      // read after the report has come.
      const reasonLines = () => stderr.split('\n').filter((line) => line.startsWith('opening a link: '));
      const reasons = await until('the four reasons on stderr', 10000, () => reasonLines().length >= 4 && reasonLines());
      const cannotStart = `opening a link: Failed to change to directory “${nowhere}/gone” (No such file or directory)`;
      assert.deepEqual(reasons, ['opening a link: Operation not supported', 'opening a link: Operation not supported',
        cannotStart, cannotStart], stderr);
    } finally {
      await stop(shell);
      server.close();
    }
  },
};

await runScenario(scenarios, scenario, [base]);
