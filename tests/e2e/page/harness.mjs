// End-to-end harness for the built page: the stand-in services on their fixed
// loopback ports, the built page served from its own loopback origin the way
// the shell serves its asset table (an unknown path gets index.html), and
// Debian's Chromium with a stub shell bridge.
//
// Environment: TT_PAGE_DIST (the built page), TT_BUILD_SETTINGS (the build
// settings the page was built with).
import { createServer } from 'node:http';
import assert from 'node:assert/strict';
import { after, afterEach, before } from 'node:test';
import { mkdtempSync, readFileSync, rmSync, existsSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { workbenchPages } from '../../stand-in/core_routes.mjs';
import { startStandIn } from '../../stand-in/server.mjs';

const require = createRequire(join(fileURLToPath(import.meta.url), '../../../../web/package.json'));
const { chromium } = require('playwright-core');

export const chromiumFlags = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

const contentTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
};

function requiredEnvironment(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set`);
  return value;
}

/** Serves the built page like the shell's asset table: exact files, else index.html. */
export function servePage(distDirectory) {
  const server = createServer((request, response) => {
    let file;
    let body;
    try {
      const path = normalize(decodeURIComponent(new URL(request.url, 'http://page').pathname)).replace(/^(\.\.[/\\])+/, '');
      file = join(distDirectory, path);
      if (!file.startsWith(distDirectory) || !existsSync(file) || !statSync(file).isFile()) file = join(distDirectory, 'index.html');
      body = readFileSync(file);
    } catch (error) {
      // A missing page build (or an undecodable path) is answered at once, so
      // that page.goto fails fast instead of waiting out its timeout.
      response.writeHead(500, { 'Content-Type': 'text/plain; charset=utf-8' });
      response.end(`cannot serve ${request.url}: ${error.message}\n`);
      return;
    }
    response.writeHead(200, { 'Content-Type': contentTypes[extname(file)] ?? 'application/octet-stream' });
    response.end(body);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({ origin: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((done) => server.close(done)) }));
  });
}

// The stub shell bridge: records every call in window.__bridgeCalls and answers
// the version; events are delivered through window.__emitShellEvent.
function stubBridge() {
  const callbacks = new Map();
  window.__bridgeCalls = [];
  window.__emitShellEvent = (event, payload) => {
    for (const callback of callbacks.values()) callback({ event, id: 1, payload });
  };
  window.__TT_BRIDGE__ = Object.freeze({
    invoke(command, args = {}) {
      window.__bridgeCalls.push({ command, args });
      if (command === 'plugin:app|version') return Promise.resolve('3.3.7');
      if (command === 'plugin:event|listen') return Promise.resolve(1);
      return Promise.resolve(null);
    },
    registerCallback(callback) {
      const id = callbacks.size + 1;
      callbacks.set(id, callback);
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
  });
}

// How long a Chromium start may take. On two starved cores a start takes 2 to
// 3 s, and now and then one never completes; such a start is given up and made
// once more on a new profile folder.
const launchTimeoutMs = 30_000;
const launchAttempts = 2;

// Chromium's helper processes may still write into a profile folder for a
// moment after the browser has closed; a folder left behind is harmless.
function removeProfile(userDataDirectory) {
  try {
    rmSync(userDataDirectory, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  } catch {
    // Left in the temporary folder.
  }
}

// A browser on a new profile folder: { context, userDataDirectory }.
async function launchContext() {
  for (let attempt = 1; ; attempt++) {
    const userDataDirectory = mkdtempSync(join(tmpdir(), 'page-e2e-'));
    try {
      const context = await chromium.launchPersistentContext(userDataDirectory, {
        executablePath: process.env.TT_CHROMIUM ?? '/usr/bin/chromium',
        headless: true,
        args: chromiumFlags,
        viewport: { width: 1280, height: 800 },
        timeout: launchTimeoutMs,
      });
      return { context, userDataDirectory };
    } catch (error) {
      removeProfile(userDataDirectory);
      if (error?.name !== 'TimeoutError' || attempt === launchAttempts) throw error;
      console.error(`Chromium did not start in ${launchTimeoutMs} ms; starting it again`);
    }
  }
}

async function launchBrowser() {
  const { context, userDataDirectory } = await launchContext();
  // Playwright's own 30 s is too short for Chromium on two cores that are busy with something else.
  context.setDefaultTimeout(90_000);
  await context.addInitScript(stubBridge);
  return {
    context,
    async close() {
      await context.close();
      removeProfile(userDataDirectory);
    },
  };
}

/**
 * Starts the stand-in and the page server into `harness` (a new object when
 * none is given); `close()` stops them and any browser.
 */
export async function startHarness(harness = {}) {
  const settings = JSON.parse(readFileSync(requiredEnvironment('TT_BUILD_SETTINGS'), 'utf8'));
  const distDirectory = normalize(requiredEnvironment('TT_PAGE_DIST'));
  const standIn = await startStandIn({ settings, withUpdateServer: false });
  const page = await servePage(distDirectory);
  Object.assign(harness, {
    settings,
    standIn,
    pageOrigin: page.origin,
    browser: undefined,
    /** Uncaught errors of the page opened last. */
    pageErrors: [],
    async close() {
      await harness.browser?.close();
      await page.close();
      await standIn.close();
    },
  });
  Object.defineProperty(harness, 'context', { get: () => harness.browser.context, configurable: true });
  return harness;
}

/**
 * The usual set-up of a test file: the harness starts before its tests and
 * stops after them. With `checkPageErrors`, each test ends by asserting that
 * the page threw nothing uncaught. The returned object is filled in by the
 * time the first test runs.
 */
export function useHarness({ checkPageErrors = false } = {}) {
  const harness = {};
  before(() => startHarness(harness));
  after(() => harness.close?.());
  if (checkPageErrors) {
    afterEach(() => {
      assert.deepEqual(harness.pageErrors, [], 'no uncaught page errors');
    });
  }
  return harness;
}

/**
 * A fresh browser (own profile and clock) on the page with the given local
 * storage. With `clock`, page time stands still and tests move it with
 * page.clock.runFor(). `scripts` replace the stand-in's scripted replies
 * (see POST /__standin/script) before the page loads.
 */
export async function openPage(harness, { storage = {}, clock = true, scripts = [] } = {}) {
  await harness.browser?.close();
  harness.browser = await launchBrowser();
  const { standIn } = harness.standIn;
  standIn.log.length = 0;
  standIn.store.clear();
  standIn.scripts.length = 0;
  scripts.forEach(standIn.addScript);
  const page = harness.context.pages()[0] ?? (await harness.context.newPage());
  harness.pageErrors = [];
  page.on('pageerror', (error) => harness.pageErrors.push(String(error)));
  const first = await page.goto(harness.pageOrigin + '/favicon.png');
  if (!first.ok()) throw new Error(`the page server answered ${first.status()}: ${await first.text()}`);
  await page.evaluate((entries) => {
    localStorage.clear();
    for (const [key, value] of entries) localStorage.setItem(key, value);
  }, Object.entries(storage));
  if (clock) {
    await page.clock.install({ time: new Date('2026-01-01T12:00:00Z') });
    await page.clock.pauseAt(new Date('2026-01-01T12:00:01Z'));
  }
  await page.goto(harness.pageOrigin + '/index.html', { waitUntil: 'domcontentloaded' });
  return page;
}

const workbenchPaths = new Set(Object.values(workbenchPages).flatMap(Object.keys));

/** Requests the stand-in saw for the workbench pages, in order. */
export function workbenchRequests(harness) {
  return harness.standIn.standIn.log.filter((entry) => workbenchPaths.has(entry.path));
}

/** Waits (real time) until the condition holds; the deadline allows for a busy machine. */
export async function waitFor(condition, timeoutMs = 30_000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > deadline) throw new Error('timed out waiting for ' + condition.toString());
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

/** The six-digit code on the page, once it shows one. */
export function shownCode(page) {
  return waitFor(async () => {
    const text = (await page.locator('#loginCodeDisplay .login-digit').allTextContents()).join('');
    return /^\d{6}$/.test(text) ? text : null;
  });
}

/** Confirms the code shown on the page, as the phone app would. */
export async function confirmShownCode(harness, page, user = {}) {
  const code = await shownCode(page);
  const reply = await fetch(harness.standIn.origins.account + '/__standin/confirm', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ code, ...user }),
  });
  if (!reply.ok) throw new Error('confirm failed: ' + reply.status);
  return code;
}
