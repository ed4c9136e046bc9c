// The built page in Chromium against the stand-in's workbench pages: the frame
// message protocol, the compute mode and the deduction dialog.
import { before, beforeEach, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, useHarness, waitFor } from './harness.mjs';

const session = { jiv_token: 'tok-1', jiv_uid: 'u-1', jiv_zid: 'z-1' };
const pagePaths = {
  ide: '/script-ide-pc.html',
  llm: '/llm-workbench.html',
  img: '/image-workbench.html',
  music: '/music-workbench.html',
  ebook: '/ebook-workbench.html',
  sub1: '/shouquan/',
  sub2: '/fabu/',
  help: '/help.html',
};
const singleFrames = ['ide', 'llm', 'img', 'music', 'ebook', 'help'];

const harness = useHarness({ checkPageErrors: true });
let page;

function frame(name) {
  const path = pagePaths[name] ?? name;
  const found = page.frames().find((candidate) => candidate.url() !== 'about:blank' && new URL(candidate.url()).pathname === path);
  if (!found) throw new Error('no frame ' + path);
  return found;
}

/** What a frame received since it was last cleared, markers left out: [{ type, data, keys, origin }]. */
const receivedBy = (target) =>
  target.evaluate(() =>
    window.jivReceived.filter(({ data }) => data?.type !== 'test-marker').map(({ data, keys, origin }) => ({ data, keys, origin, type: data?.type })));
const received = (name) => receivedBy(frame(name));
const receivedTypes = async (name) => (await received(name)).map((entry) => entry.type);
const send = (name, type, fields) => frame(name).evaluate(([type, fields]) => window.jivSend(type, fields), [type, fields]);
const post = (name, data) => frame(name).evaluate((data) => window.jivPost(data), data);
const clearAll = () => Promise.all(Object.keys(pagePaths).map((name) => frame(name).evaluate(() => window.jivClear())));
const bridgeCalls = (command) => page.evaluate((command) => window.__bridgeCalls.filter((call) => call.command === command), command);

// Messages from one window to another arrive in the order they were posted:
// a marker posted after the messages under test has arrived once they have.
let lastMarker = 0;

/** Posts a marker from the page to each frame and waits for it: what the page sent them before has arrived. */
async function reachedFrames(...targets) {
  const marker = ++lastMarker;
  for (const target of targets) {
    await (await target.frameElement()).evaluate((element, marker) => element.contentWindow.postMessage({ type: 'test-marker', marker }, '*'), marker);
  }
  for (const target of targets) {
    await waitFor(() => target.evaluate((marker) => window.jivReceived.some(({ data }) => data?.marker === marker), marker));
  }
}

/** Posts a marker from a frame (or the page itself) to the page and waits for it: the page has handled what that frame sent before. */
async function reachedPage(source) {
  const marker = ++lastMarker;
  await source.evaluate((marker) => window.parent.postMessage({ type: 'test-marker', marker }, '*'), marker);
  await waitFor(() => page.evaluate((marker) => window.markersReceived.includes(marker), marker));
}

/** Asks a frame for the mode and waits for the answer, so that every earlier message of it was handled. */
async function roundTrip(name) {
  const before = (await receivedTypes(name)).filter((type) => type === 'jiv-power').length;
  await send(name, 'jiv-power-req');
  await waitFor(async () => (await receivedTypes(name)).filter((type) => type === 'jiv-power').length > before);
}

before(async () => {
  page = await openPage(harness, { storage: session });
  // Registered after the page's own listener: a marker seen here was seen there.
  await page.evaluate(() => {
    window.markersReceived = [];
    window.addEventListener('message', ({ data }) => data?.type === 'test-marker' && window.markersReceived.push(data.marker));
  });
  await page.clock.runFor(9_000);
  // Every workbench page has loaded once the shell greeted it.
  await waitFor(async () => {
    for (const name of Object.keys(pagePaths)) {
      try {
        if (!(await receivedTypes(name)).includes('jiv-shell-ready')) return false;
      } catch {
        return false;
      }
    }
    return true;
  });
  // The mode each load sends 400 ms later is still pending on the paused clock.
  await page.clock.runFor(1_000);
  await reachedFrames(...Object.keys(pagePaths).map(frame));
});
beforeEach(clearAll);

describe('frame messages', () => {
  it('ignores foreign origins, texts, empty messages and unknown types', async () => {
    const foreign = harness.standIn.origins.account + '/__standin/foreign-workbench.html';
    await page.evaluate((address) => {
      const intruder = document.createElement('iframe');
      intruder.src = address;
      document.body.append(intruder);
    }, foreign);
    await waitFor(() => page.frames().some((candidate) => candidate.url() === foreign));
    const intruder = page.frames().find((candidate) => candidate.url() === foreign);
    await intruder.waitForFunction(() => typeof window.jivSend === 'function');
    await intruder.evaluate(() => {
      window.jivSend('jiv-power-req');
      window.jivSend('jiv-open-url', { url: 'https://example.com/' });
      window.jivSend('jiv-open-ebook');
      window.jivSend('jiv-deduct', { reqId: 1 });
    });
    await page.evaluate(() => window.postMessage({ type: 'jiv-open-url', url: 'https://example.com/' }, '*'));
    for (const data of ['jiv-power-req', null, '', 0, { type: 'jiv-nothing' }, { type: 'jiv-power', mode: 'local' }, { type: 'jiv-deduct-result', ok: true }]) {
      await post('ide', data);
    }
    await roundTrip('ide');
    await reachedPage(intruder);
    await reachedPage(page.mainFrame());
    await reachedFrames(intruder);
    assert.deepEqual(await receivedBy(intruder), []);
    assert.deepEqual(await receivedTypes('ide'), ['jiv-power']);
    assert.deepEqual(await bridgeCalls('open_url'), []);
    assert.equal(await page.locator('#deductModal').isVisible(), false);
    await page.evaluate(() => document.querySelector('iframe[src*="foreign"]').remove());
  });

  it('answers three mode requests, each to its sender with the mode of that moment', async () => {
    await send('ide', 'jiv-power-req');
    await waitFor(async () => (await receivedTypes('ide')).length === 1);
    await page.selectOption('#netState', 'local');
    await clearAll();
    await send('help', 'jiv-power-req');
    await send('sub2', 'jiv-power-req');
    await waitFor(async () => (await receivedTypes('help')).length === 1 && (await receivedTypes('sub2')).length === 1);
    await reachedFrames(frame('help'), frame('sub2'), frame('ide'));
    const answer = (mode) => [{ data: { type: 'jiv-power', mode }, keys: ['type', 'mode'], origin: harness.pageOrigin, type: 'jiv-power' }];
    assert.deepEqual(await received('help'), answer('local'));
    assert.deepEqual(await received('sub2'), answer('local'));
    assert.deepEqual(await received('ide'), []);
    await page.selectOption('#netState', 'cloud');
  });

  it('choosing "local" stores it, marks the button and tells the six single frames at once, not the sub-frames', async () => {
    await page.selectOption('#netState', 'local');
    for (const name of singleFrames) {
      await waitFor(async () => (await received(name)).some((entry) => entry.data.mode === 'local'));
    }
    await reachedFrames(...Object.keys(pagePaths).map(frame));
    assert.equal(await page.evaluate(() => localStorage.getItem('jiv_compute_mode')), 'local');
    assert.deepEqual(await page.locator('#coinPowerLocal').evaluate((button) => [...button.classList]), ['coin-power-btn', 'on']);
    assert.deepEqual(await page.locator('#netState').evaluate((select) => [select.classList.contains('offline'), select.classList.contains('online')]), [true, false]);
    for (const name of singleFrames) assert.deepEqual(await receivedTypes(name), ['jiv-power'], name);
    assert.deepEqual(await receivedTypes('sub1'), []);
    assert.deepEqual(await receivedTypes('sub2'), []);
    await page.selectOption('#netState', 'cloud');
  });

  it('shows module A, then B 100 ms later: A gets tab-active at 360 ms and the mode at 400 ms, B at 460 and 500 ms', async () => {
    let now = 0;
    const tickTo = async (target) => {
      await page.clock.runFor(target - now);
      now = target;
      await reachedFrames(frame('llm'), frame('music'), frame('ide'));
    };
    const expectTypes = async (a, b) => {
      assert.deepEqual(await receivedTypes('llm'), a, `llm at ${now} ms`);
      assert.deepEqual(await receivedTypes('music'), b, `music at ${now} ms`);
    };
    await page.locator('#moduleTabs .tab[data-key="llm"]').click();
    await tickTo(100);
    await page.locator('#moduleTabs .tab[data-key="music"]').click();
    await tickTo(359);
    await expectTypes([], []);
    await tickTo(360);
    await expectTypes(['jiv-tab-active'], []);
    await tickTo(399);
    await expectTypes(['jiv-tab-active'], []);
    await tickTo(400);
    await expectTypes(['jiv-tab-active', 'jiv-power'], []);
    await tickTo(459);
    await expectTypes(['jiv-tab-active', 'jiv-power'], []);
    await tickTo(460);
    await expectTypes(['jiv-tab-active', 'jiv-power'], ['jiv-tab-active']);
    await tickTo(499);
    await expectTypes(['jiv-tab-active', 'jiv-power'], ['jiv-tab-active']);
    await tickTo(500);
    await expectTypes(['jiv-tab-active', 'jiv-power'], ['jiv-tab-active', 'jiv-power']);
    assert.deepEqual(await receivedTypes('ide'), []);
  });

  it('relays "jiv-open-url" for http and https in any case only', async () => {
    const urls = ['https://example.com/a', 'HTTPS://EXAMPLE.COM/B', ' https://example.com/', 'mailto:someone@example.com', 'ftp://example.com/f', ''];
    for (const url of urls) await send('img', 'jiv-open-url', { url });
    await send('img', 'jiv-open-url');
    await roundTrip('img');
    assert.deepEqual(await bridgeCalls('open_url'), [
      { command: 'open_url', args: { url: 'https://example.com/a' } },
      { command: 'open_url', args: { url: 'HTTPS://EXAMPLE.COM/B' } },
    ]);
  });

  it('"jiv-open-ebook" reopens the closed ebook tab and makes it current', async () => {
    await page.locator('#moduleTabs .tab[data-key="ebook"] + .tab-close').click();
    assert.equal(await page.locator('#moduleTabs .tab[data-key="ebook"]').count(), 0);
    await send('help', 'jiv-open-ebook');
    await waitFor(async () => (await page.locator('#moduleTabs .tab.active').getAttribute('data-key')) === 'ebook');
  });
});

describe('deduction dialog', () => {
  it('two requests from A and B: the dialog shows B, only B is answered, with its reqId', async () => {
    await send('llm', 'jiv-deduct', { module: 'A', msg: 'from A', reqId: 'a-1' });
    await waitFor(() => page.locator('#deductTitle').textContent().then((text) => text === '扣费确认 - A'));
    await send('help', 'jiv-deduct', { module: 'B', msg: '<b>from B</b>', amountHint: '约 10 Ruvo', reqId: { n: 7 } });
    await waitFor(() => page.locator('#deductTitle').textContent().then((text) => text === '扣费确认 - B'));
    assert.equal(await page.locator('#deductMsg').textContent(), '<b>from B</b>');
    assert.equal(await page.locator('#deductAmount').textContent(), '约 10 Ruvo');
    await page.locator('#deductOk').click();
    await waitFor(async () => (await receivedTypes('help')).includes('jiv-deduct-result'));
    await reachedFrames(frame('help'), frame('llm'));
    assert.equal(await page.locator('#deductModal').isVisible(), false);
    assert.deepEqual((await received('help')).map((entry) => entry.data), [{ type: 'jiv-deduct-result', ok: true, reqId: { n: 7 } }]);
    assert.deepEqual(await receivedTypes('llm'), []);
  });

  it('✕ answers false; a request without reqId gets one with no value; no fields give the default texts', async () => {
    await send('ide', 'jiv-deduct');
    await page.locator('#deductModal').waitFor({ state: 'visible' });
    assert.equal(await page.locator('#deductTitle').textContent(), '扣费确认 - 生成');
    assert.equal(await page.locator('#deductMsg').textContent(), '本次操作将按当前算力扣除Ruvo，是否继续？');
    assert.equal(await page.locator('#deductAmount').isVisible(), false);
    await page.locator('#deductClose').click();
    await waitFor(async () => (await receivedTypes('ide')).length === 1);
    const [answer] = await received('ide');
    assert.deepEqual(answer.keys, ['type', 'ok', 'reqId']);
    assert.deepEqual(answer.data, { type: 'jiv-deduct-result', ok: false, reqId: undefined });
    assert.equal(answer.origin, harness.pageOrigin);
  });

  it('opens above an open credit centre', async () => {
    await page.locator('#coinBtn').click();
    await send('img', 'jiv-deduct', { reqId: 3 });
    await page.locator('#deductModal').waitFor({ state: 'visible' });
    const layer = await page.evaluate(() => document.elementFromPoint(innerWidth / 2, innerHeight / 2)?.closest('.coin-modal')?.id);
    assert.equal(layer, 'deductModal');
    await page.locator('#deductCancel').click();
    await page.locator('#coinModalClose').click();
    await waitFor(async () => (await receivedTypes('img')).includes('jiv-deduct-result'));
  });
});
