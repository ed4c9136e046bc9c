// The real shell under the display of the test run (Xvfb).
// Usage: node shell.mjs <scenario> <tarno-tools> <tarno-tools-probe> <close_window> <drop_file>
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { isRunning, launch, privateEnvironment, probeScript, runScenario, startReportServer, until, visibleWindowOf } from '../shell_harness.mjs';

const run = promisify(execFile);
const [scenario, shellPath, probePath, closeWindowPath, dropFilePath] = process.argv.slice(2);
const folders = [];

// Private folders for one launch, removed when the scenario ends.
function freshEnvironment() {
  const environment = privateEnvironment();
  folders.push(environment.base);
  return environment;
}

async function withTimeout(promise, milliseconds, what) {
  let timer;
  const timeout = new Promise((_, reject) => (timer = setTimeout(() => reject(new Error(`timed out: ${what}`)), milliseconds)));
  try {
    return await Promise.race([promise, timeout]);
  } finally {
    clearTimeout(timer);
  }
}

async function innerSize(id) {
  const { stdout } = await run('xwininfo', ['-id', id]);
  return [Number(/Width: (\d+)/.exec(stdout)[1]), Number(/Height: (\d+)/.exec(stdout)[1])];
}

// A loopback server: the remote workbench page for frames, and /report for results.
function startServer() {
  return startReportServer((request, response) => {
    if (request.url.startsWith('/remote-top.html')) {
      response.writeHead(200, { 'Content-Type': 'text/html' }).end(remoteTopPage);
      return true;
    }
    if (request.url.startsWith('/remote.html')) {
      response.writeHead(200, { 'Content-Type': 'text/html' }).end(remotePage);
      return true;
    }
    return false;
  });
}

// Calls from a remote page in a frame. It is handed the key (as if it had
// stolen it) so the test shows the origin, not the key, refuses it.
const remotePage = `<!doctype html><meta charset="utf-8"><body>remote<script>
(async () => {
  const key = decodeURIComponent(location.hash.slice(1));
  async function call(name, withKey) {
    const headers = { 'Content-Type': 'application/json' };
    if (withKey) headers['X-Invoke-Key'] = key;
    try {
      const response = await fetch('ipc://localhost/' + encodeURIComponent(name), { method: 'POST', headers, body: '{}' });
      return { status: response.status, value: await response.json() };
    } catch (error) {
      return { dropped: true };
    }
  }
  const results = {};
  for (const name of ['exit_app', 'plugin:app|version', 'get_token']) results[name] = await call(name, true);
  results.withoutKey = await call('get_token', false);
  results.bridgeInFrame = typeof window.__TT_BRIDGE__;
  try { results.parentBridge = typeof window.parent.__TT_BRIDGE__; } catch (error) { results.parentBridge = 'blocked'; }
  parent.postMessage({ remoteResults: results }, '*');
})();
</script>`;

// A remote page that the main frame itself navigated to: no bridge is
// injected, and the stolen key does not make its calls local.
const remoteTopPage = `<!doctype html><meta charset="utf-8"><body>remote top<script>
(async () => {
  const key = decodeURIComponent(location.hash.slice(1));
  let reply;
  try {
    const response = await fetch('ipc://localhost/exit_app', { method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Invoke-Key': key }, body: '{}' });
    reply = { status: response.status, value: await response.json() };
  } catch (error) {
    reply = { dropped: true };
  }
  await fetch('/report', { method: 'POST', body: JSON.stringify({ topBridge: typeof window.__TT_BRIDGE__, reply }) });
})();
</script>`;

// Runs the body with a fresh loopback server, closed afterwards whatever happens.
async function withServer(body) {
  const { server, port, nextReport, goAhead } = await startServer();
  try {
    return await body({ port, nextReport, goAhead });
  } finally {
    server.closeAllConnections();
    server.close();
  }
}

async function runProbe(env, port, body) {
  const scriptPath = join(env.HOME, `probe-${Math.random().toString(36).slice(2)}.js`);
  writeFileSync(scriptPath, probeScript(port, body));
  return launch(probePath, { ...env, TT_PROBE_SCRIPT: scriptPath });
}

// A stand-in default handler for web and mail links that only records the
// address (with `record`, a shell expression, after it), so no browser ever starts.
function installStubLinkHandler({ base, env }, record = '') {
  const opened = join(base, 'opened.txt');
  const applications = join(env.XDG_DATA_HOME, 'applications');
  mkdirSync(applications, { recursive: true });
  mkdirSync(env.XDG_CONFIG_HOME, { recursive: true });
  writeFileSync(join(applications, 'tt-stub-handler.desktop'), [
    '[Desktop Entry]', 'Type=Application', 'Name=Stub link handler',
    `Exec=/bin/sh -c 'printf "%%s\\n" "$1${record}" >> ${opened}' stub %u`,
    'MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;', '',
  ].join('\n'));
  writeFileSync(join(env.XDG_CONFIG_HOME, 'mimeapps.list'), [
    '[Default Applications]', 'x-scheme-handler/http=tt-stub-handler.desktop',
    'x-scheme-handler/https=tt-stub-handler.desktop', 'x-scheme-handler/mailto=tt-stub-handler.desktop', '',
  ].join('\n'));
  return opened;
}

const linesOf = (path) => (existsSync(path) ? readFileSync(path, 'utf8').split('\n').filter(Boolean).sort() : []);

const scenarios = {
  // The window "main": inner 1280x800, minimum 960x600, closing it ends with 0.
  async window() {
    const { env } = freshEnvironment();
    const shell = launch(shellPath, env);
    const id = await visibleWindowOf(shell.child.pid);
    assert.deepEqual(await innerSize(id), [1280, 800]);
    const { stdout: hints } = await run('xprop', ['-id', id, 'WM_NORMAL_HINTS']);
    assert.match(hints, /program specified minimum size: 960 by 600/);
    assert.doesNotMatch(hints, /maximum size/);
    // The window has no icon of its own, so it shows the default 16-pixel one.
    const { stdout: icon } = await run('xprop', ['-id', id, '_NET_WM_ICON']);
    assert.match(icon, /Icon \(16 x 16\)/);
    await run(closeWindowPath, [id]);
    const ended = await withTimeout(shell.exited, 15000, 'exit after close');
    assert.equal(ended.code, 0, ended.stderr);
  },

  // No display: the fatal set-up message and exit code 101.
  async 'no-display'() {
    const { env } = freshEnvironment();
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const ended = await withTimeout(launch(shellPath, env).exited, 15000, 'exit without display');
    assert.equal(ended.code, 101);
    assert.match(ended.stderr, /^Failed to setup app: .+/m);
  },

  // A plugin whose initialisation fails stops start-up before any window.
  async 'plugin-failure'() {
    const { env } = freshEnvironment();
    const probe = launch(probePath, { ...env, TT_PROBE_FAIL_INITIALISE: 'probe refused to start' });
    const ended = await withTimeout(probe.exited, 15000, 'exit on plugin failure');
    assert.equal(ended.code, 101);
    assert.equal(ended.stderr, 'error while running tarno-tools shell: probe refused to start\n');
  },

  // A value written to local storage in one run is read back in the next.
  async storage() {
    const { env } = freshEnvironment();
    await withServer(async ({ port, nextReport }) => {
      const value = 'stored-' + Math.random().toString(36).slice(2);
      const first = await runProbe(env, port, `
        localStorage.setItem('probe_value', ${JSON.stringify(value)});
        await report({ href: location.href, hasPage: !!document.querySelector('script[type=module]') });
        await call('plugin:process|exit', { code: 0 });`);
      const loaded = await withTimeout(nextReport(), 30000, 'first run');
      assert.equal(loaded.href, 'app://localhost/index.html');
      assert.equal(loaded.hasPage, true, 'the embedded page with its module script');
      assert.equal((await withTimeout(first.exited, 15000, 'first exit')).code, 0);

      const second = await runProbe(env, port, `
        await report({ stored: localStorage.getItem('probe_value') });
        await call('plugin:process|exit', { code: 0 });`);
      assert.deepEqual(await withTimeout(nextReport(), 30000, 'second run'), { stored: value });
      assert.equal((await withTimeout(second.exited, 15000, 'second exit')).code, 0);
    });
  },

  // The UI process paints without GL while pages keep WebGL, and a program
  // started for the user gets the user's environment, not the shell's own
  // defaults: a value the user set stays, the rest are not passed on.
  async 'software-painting'() {
    const environment = freshEnvironment();
    const opened = installStubLinkHandler(environment, ' ${GDK_GL-unset} ${WEBKIT_DISABLE_DMABUF_RENDERER-unset}');
    await withServer(async ({ port, nextReport, goAhead }) => {
      const shell = await runProbe({ ...environment.env, WEBKIT_DISABLE_DMABUF_RENDERER: 'user' }, port, `
        const canvas = document.createElement('canvas');
        const gl = canvas.getContext('webgl');
        const pixel = new Uint8Array(4);
        if (gl) {
          gl.clearColor(1, 0, 0, 1);
          gl.clear(gl.COLOR_BUFFER_BIT);
          gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
        }
        const open = await call('plugin:shell|open', { path: 'https://example.com/painting' });
        await report({ webgl: Array.from(pixel), open });
        await fetch('http://127.0.0.1:${port}/go/checked');
        await call('plugin:process|exit', { code: 0 });`);
      const results = await withTimeout(nextReport(), 60000, 'painting report');
      assert.equal(results.probeError, undefined, results.probeError);
      assert.deepEqual(results.webgl, [255, 0, 0, 255], 'WebGL draws');
      assert.deepEqual(results.open, { ok: true, value: null });
      // With several GPUs the engine itself finds the display's own render node.
      const renderNodes = existsSync('/dev/dri') ? readdirSync('/dev/dri').filter((name) => name.startsWith('renderD')) : [];
      if (renderNodes.length <= 1) {
        const libraries = readFileSync(`/proc/${shell.child.pid}/maps`, 'utf8');
        assert.doesNotMatch(libraries, /_dri\.so|libGLX_mesa|libEGL_mesa|libLLVM/, 'no GL driver in the UI process');
      }
      goAhead('checked');
      assert.equal((await withTimeout(shell.exited, 15000, 'exit')).code, 0);
      await until('the link handler to end', 10000, () => !isRunning(opened));
      assert.deepEqual(linesOf(opened), ['https://example.com/painting unset user']);
    });
  },

  // A file dropped onto the window from another program is refused by the
  // window: the page stays, and the dropped file is never loaded.
  async 'file-drop'() {
    const { base, env } = freshEnvironment();
    await withServer(async ({ port, nextReport, goAhead }) => {
      const dropped = join(base, 'dropped.html');
      writeFileSync(dropped, `<script>fetch('http://127.0.0.1:${port}/report', { method: 'POST', body: '{"droppedPageRan":true}' })</script>`);
      const shell = await runProbe(env, port, `
        await report({ loaded: true });
        await fetch('http://127.0.0.1:${port}/go/dropped');
        await report({ still: location.href });
        await call('plugin:process|exit', { code: 0 });`);
      assert.deepEqual(await withTimeout(nextReport(), 30000, 'page loaded'), { loaded: true });
      const id = await visibleWindowOf(shell.child.pid);
      const { stdout } = await run(dropFilePath, [id, `file://${dropped}`]);
      assert.equal(stdout, 'status 1\nfinished 0\n', 'the drop reached the window and was refused');
      goAhead('dropped');
      assert.deepEqual(await withTimeout(nextReport(), 30000, 'page still there'), { still: 'app://localhost/index.html' });
      assert.equal((await withTimeout(shell.exited, 15000, 'exit')).code, 0);
    });
  },

  // The main frame navigated to a remote page gets no bridge, and its calls are remote.
  async 'remote-top'() {
    const { env } = freshEnvironment();
    await withServer(async ({ port, nextReport }) => {
      const shell = await runProbe(env, port, `
        if (location.protocol !== 'app:') return;
        location.href = 'http://127.0.0.1:${port}/remote-top.html#' + encodeURIComponent(probeInvokeKey);`);
      const results = await withTimeout(nextReport(), 30000, 'remote top report');
      assert.deepEqual(results, {
        topBridge: 'undefined',
        reply: { status: 400, value: 'Command exit_app not allowed by ACL' },
    });
    shell.child.kill();
    await withTimeout(shell.exited, 15000, 'stop');
    });
  },

  // The zoom keys and Ctrl+wheel leave the page's scale alone.
  async zoom() {
    const { env } = freshEnvironment();
    await withServer(async ({ port, nextReport }) => {
      // The page reports its scale twice: before the keys, and once the key "q"
      // the test presses after them has arrived, followed by a round trip
      // through the shell, which has by then sent the page whatever those
      // events made it send.
      const shell = await runProbe(env, port, `
        const scale = () => ({ ratio: devicePixelRatio, width: innerWidth, height: innerHeight });
        const marker = new Promise((resolve) => window.addEventListener('keydown', (event) => event.key === 'q' && resolve()));
        await report(scale());
        await marker;
        await call('plugin:app|version');
        await report(scale());
        await call('plugin:process|exit', { code: 0 });`);
      const before = await withTimeout(nextReport(), 30000, 'scale before');
      const id = await visibleWindowOf(shell.child.pid);
      // Windows of tests running alongside open at the top left of the display
      // (1920x1200); at its lower right, the wheel reaches this window.
      await run('xdotool', ['windowmove', '--sync', id, '640', '400']);
      await run('xdotool', ['windowfocus', '--sync', id]);
      for (const keys of ['ctrl+plus', 'ctrl+equal', 'ctrl+plus', 'ctrl+minus']) await run('xdotool', ['key', '--window', id, keys]);
      await run('xdotool', ['mousemove', '--window', id, '640', '600']);
      await run('xdotool', ['keydown', 'ctrl', 'click', '4', 'click', '4', 'keyup', 'ctrl']);
      await run('xdotool', ['key', '--window', id, 'q']);
      const after = await withTimeout(nextReport(), 30000, 'scale after');
      assert.deepEqual(before, { ratio: 1, width: 1280, height: 800 });
      assert.deepEqual(after, before);
      assert.equal((await withTimeout(shell.exited, 15000, 'exit')).code, 0);
    });
  },

  // "plugin:process|restart" ends this process with 0 and starts the program
  // again, which then runs as the first instance.
  async restart() {
    const { env } = freshEnvironment();
    await withServer(async ({ port, nextReport }) => {
      const first = await runProbe(env, port, `
        const runs = Number(localStorage.getItem('probe_runs') || '0') + 1;
        localStorage.setItem('probe_runs', String(runs));
        if (runs === 1) {
          await report({ runs });
          await call('plugin:process|restart');
        } else {
          await report({ runs });
          await call('plugin:process|exit', { code: 0 });
        }`);
      assert.deepEqual(await withTimeout(nextReport(), 30000, 'first run'), { runs: 1 });
      assert.equal((await withTimeout(first.exited, 15000, 'exit on restart')).code, 0);
      assert.deepEqual(await withTimeout(nextReport(), 30000, 'restarted run'), { runs: 2 });
      // The restarted program inherited our pipe; stop reading it.
      first.child.stderr.destroy();
    });
  },

  // Links with target "_blank" and "plugin:shell|open" reach the default
  // handler; events emitted on another thread reach the listener as data.
  async 'opener-events'() {
    const environment = freshEnvironment();
    const opened = installStubLinkHandler(environment);
    await withServer(async ({ port, nextReport }) => {
      const shell = await runProbe({ ...environment.env, TT_PROBE_EMIT: '1' }, port, `
        const results = {};
        const firstEvent = new Promise((resolve) => {
          const handler = bridge.registerCallback(resolve);
          call('plugin:event|listen', { event: 'probe-tick', target: { kind: 'Any' }, handler }).then((reply) => (results.listen = reply));
        });
        for (const href of ['https://example.com/blank-link', 'mailto:someone@example.com', 'ftp://example.com/ignored']) {
          const link = document.createElement('a');
          link.href = href;
          link.target = '_blank';
          link.textContent = href;
          document.body.appendChild(link);
          link.click();
        }
        const plain = document.createElement('a');
        plain.href = 'https://example.com/same-tab';
        plain.addEventListener('click', (event) => event.preventDefault());
        document.body.appendChild(plain);
        plain.click();
        results.open = await call('plugin:shell|open', { path: 'https://example.com/direct' });
        results.event = await firstEvent;
        await report(results);
        await call('plugin:process|exit', { code: 0 });`);
      const results = await withTimeout(nextReport(), 60000, 'opener report');
      assert.equal(results.probeError, undefined, results.probeError);
      assert.deepEqual(results.open, { ok: true, value: null });
      assert.equal(results.listen.ok, true);
      assert.equal(results.event.event, 'probe-tick');
      assert.equal(results.event.id, results.listen.value);
      assert.deepEqual(Object.keys(results.event.payload).sort(), ['text', 'tick']);
      assert.equal(results.event.payload.text, "</script>\u2028'\"${x}");
      assert.equal((await withTimeout(shell.exited, 15000, 'exit')).code, 0);
      // The shell has ended, so every handler it started runs already or is done.
      await until('the link handlers to end', 10000, () => !isRunning(opened));
      assert.deepEqual(linesOf(opened), [
        'https://example.com/blank-link', 'https://example.com/direct', 'mailto:someone@example.com',
      ]);
    });
  },

  // The access rules and hostile input through the real web view.
  async bridge() {
    const { env } = freshEnvironment();
    await withServer(async ({ port, nextReport }) => {
      const shell = await runProbe(env, port, `
        const results = {};
        results.version = await call('plugin:app|version');
        results.listen = await call('plugin:event|listen', { event: 'probe', target: { kind: 'Any' }, handler: bridge.registerCallback(() => {}) });
        results.getToken = await call('get_token');
        results.windowClose = await call('plugin:window|close');
        results.appWithoutCommand = await call('plugin:app');
        results.unknown = await call('no_such_command');
        results.shellOpenRefused = await call('plugin:shell|open', { path: 'file:///etc/passwd' });
        results.bytesToListen = await call('plugin:event|listen', new Uint8Array([1, 2, 3]));
        async function raw(name, init) {
          try {
            const response = await fetch('ipc://localhost/' + encodeURIComponent(name), init);
            return { status: response.status, value: await response.json() };
          } catch (error) {
            return { dropped: true };
          }
        }
        const headers = { 'Content-Type': 'application/json', 'X-Invoke-Key': probeInvokeKey };
        results.noKey = await raw('plugin:app|version', { method: 'POST', body: '{}' });
        results.wrongKey = await raw('plugin:app|version', { method: 'POST', headers: { ...headers, 'X-Invoke-Key': 'x' }, body: '{}' });
        results.get = await raw('plugin:app|version', { headers });
        results.invalidJson = await raw('plugin:app|version', { method: 'POST', headers, body: '{"a":' });
        results.deepJson = await raw('plugin:app|version', { method: 'POST', headers, body: '['.repeat(200000) });
        results.hugeJson = await raw('plugin:app|version', { method: 'POST', headers, body: JSON.stringify({ text: 'x'.repeat(8000000) }) });
        results.tooLarge = await raw('plugin:app|version', { method: 'POST', headers, body: 'x'.repeat(40000000) });
        const page = await (await fetch('app://localhost/index.html')).text();
        results.paths = {};
        for (const path of ['/../../../../etc/passwd', '/%2e%2e/%2e%2e/etc/passwd', '/' + 'a'.repeat(100000), '/x%00y', '/assets', '/INDEX.HTML', '/?q=1#f']) {
          try {
            const response = await fetch('app://localhost' + path);
            const text = await response.text();
            results.paths[path.slice(0, 40)] = { status: response.status, isPage: text === page };
          } catch (error) {
            results.paths[path.slice(0, 40)] = { failed: String(error) };
          }
        }
        // The local page in a frame of a frame: the outer frame's load event
        // comes once the inner frame's page has loaded or was refused.
        const outerFrame = document.createElement('iframe');
        outerFrame.srcdoc = '<iframe src="app://localhost/index.html"></iframe>';
        const outerLoaded = new Promise((resolve) => outerFrame.addEventListener('load', resolve, { once: true }));
        document.body.appendChild(outerFrame);
        await outerLoaded;
        const localFrame = outerFrame.contentDocument.querySelector('iframe');
        let localFrameContent;
        try {
          localFrameContent = {
            href: localFrame.contentWindow.location.href,
            bridge: typeof localFrame.contentWindow.__TT_BRIDGE__,
            scripts: localFrame.contentDocument ? localFrame.contentDocument.scripts.length : -1,
          };
        } catch (error) {
          localFrameContent = { blocked: true };
        }
        results.localFrame = localFrameContent;
        const remoteResults = new Promise((resolve) => window.addEventListener('message', (event) => {
          if (event.data && event.data.remoteResults) resolve(event.data.remoteResults);
        }));
        const remoteFrame = document.createElement('iframe');
        remoteFrame.src = 'http://127.0.0.1:${port}/remote.html#' + encodeURIComponent(probeInvokeKey);
        document.body.appendChild(remoteFrame);
        results.remote = await remoteResults;
        results.after = await call('plugin:app|version');
        await report(results);
        await call('plugin:process|exit', { code: 0 });`);
      const results = await withTimeout(nextReport(), 60000, 'bridge report');
      assert.equal(results.probeError, undefined, results.probeError);
      const refused = (name) => ({ ok: false, value: `Command ${name} not allowed by ACL` });
      assert.deepEqual(results.version, { ok: true, value: '3.3.7' });
      assert.equal(results.listen.ok, true);
      assert.equal(typeof results.listen.value, 'number');
      assert.deepEqual(results.windowClose, refused('plugin:window|close'));
      assert.deepEqual(results.appWithoutCommand, refused('plugin:app'));
      assert.deepEqual(results.unknown, { ok: false, value: 'Command no_such_command not found' });
      assert.deepEqual(results.shellOpenRefused, {
        ok: false,
        value: 'Scoped command argument at position 0 was found, but failed regex validation ^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+',
    });
    assert.deepEqual(results.bytesToListen, {
      ok: false,
      value: 'invalid args `event` for command `listen`: command listen expected a value for key event but the IPC call used a bytes payload',
    });
    for (const name of ['noKey', 'wrongKey', 'get', 'invalidJson', 'deepJson', 'tooLarge'])
      assert.deepEqual(results[name], { dropped: true }, name);
    assert.deepEqual(results.hugeJson, { status: 200, value: '3.3.7' });
    for (const [path, answer] of Object.entries(results.paths))
      assert.deepEqual(answer, { status: 200, isPage: true }, path);
    assert.notEqual(results.localFrame.bridge, 'object', 'the local page in a frame gets no bridge');
    assert.ok(results.localFrame.blocked || (results.localFrame.href === 'about:blank' && results.localFrame.scripts <= 0), JSON.stringify(results.localFrame));
    const remote = results.remote;
    for (const name of ['exit_app', 'plugin:app|version', 'get_token'])
      assert.deepEqual(remote[name], { status: 400, value: `Command ${name} not allowed by ACL` }, name);
    assert.deepEqual(remote.withoutKey, { dropped: true });
    assert.equal(remote.bridgeInFrame, 'undefined');
    assert.equal(remote.parentBridge, 'blocked');
    assert.deepEqual(results.after, { ok: true, value: '3.3.7' }, 'still running after the remote calls');
    assert.deepEqual(results.getToken, { ok: true, value: '' });
    const ended = await withTimeout(shell.exited, 15000, 'exit through plugin:process|exit');
    assert.equal(ended.code, 0, ended.stderr);
    });
  },
};

await runScenario(scenarios, scenario, folders);
