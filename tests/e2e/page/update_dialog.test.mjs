// The built page in Chromium with the stub shell bridge: the update dialog
// opened by "update-available" and the confirmation through confirm_update.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, useHarness, waitFor } from './harness.mjs';

const session = { jiv_token: 'tok-1', jiv_uid: 'u-1', jiv_zid: 'z-1' };

const harness = useHarness({ checkPageErrors: true });

/**
 * Opens the page and lets the test answer confirm_update itself: every call
 * waits until window.__answerConfirm(value) or window.__failConfirm(text).
 */
async function openDialogPage(storage = session) {
  const page = await openPage(harness, { storage });
  await waitFor(() => page.evaluate(() => window.__bridgeCalls.some((call) => call.command === 'plugin:event|listen')));
  await page.evaluate(() => {
    const shell = window.__TT_BRIDGE__;
    window.__TT_BRIDGE__ = {
      ...shell,
      invoke(command, args = {}) {
        if (command !== 'confirm_update') return shell.invoke(command, args);
        window.__bridgeCalls.push({ command, args });
        return new Promise((resolve, reject) => {
          window.__answerConfirm = resolve;
          window.__failConfirm = reject;
        });
      },
    };
  });
  return page;
}

const emit = (page, payload) => page.evaluate((payload) => window.__emitShellEvent('update-available', payload), payload);
const confirmCalls = (page) => page.evaluate(() => window.__bridgeCalls.filter((call) => call.command === 'confirm_update').length);

async function dialog(page) {
  const state = page.locator('#updState');
  return {
    shown: await page.locator('#updModal').isVisible(),
    title: await page.locator('#updTitle').textContent(),
    version: await page.locator('#updVer').textContent(),
    state: (await state.isVisible()) ? await state.textContent() : null,
    error: await state.evaluate((line) => line.classList.contains('err')),
    buttons: await page.locator('#updBtns').isVisible(),
  };
}

/** The id of the outermost dialog-like layer at the window's centre. */
const layerAtCentre = (page) =>
  page.evaluate(() => document.elementFromPoint(innerWidth / 2, innerHeight / 2)?.closest('.coin-modal, #loginOverlay')?.id ?? null);

describe('update dialog', () => {
  it('shows the version; "稍后再说" and ✕ hide it without invoking anything', async () => {
    const page = await openDialogPage();
    await emit(page, '3.4.0');
    assert.deepEqual(await dialog(page), {
      shown: true, title: '发现新版本 v3.4.0', version: '最新版本号：3.4.0', state: null, error: false, buttons: true,
    });
    await page.locator('#updLater').click();
    assert.equal(await page.locator('#updModal').isVisible(), false);
    await emit(page, '');
    assert.deepEqual(await dialog(page), {
      shown: true, title: '发现新版本', version: '正在检查更新…', state: null, error: false, buttons: true,
    });
    await page.locator('#updClose').click();
    assert.equal(await page.locator('#updModal').isVisible(), false);
    assert.equal(await confirmCalls(page), 0);
  });

  it('a failing confirmation shows the red state and brings the buttons back; a retry starts afresh', async () => {
    const page = await openDialogPage();
    await emit(page, '3.4.0');
    await page.locator('#updGo').click();
    assert.deepEqual(await dialog(page), {
      shown: true, title: '发现新版本 v3.4.0', version: '最新版本号：3.4.0', state: '⏳ 正在下载升级包，请稍候…', error: false, buttons: false,
    });
    await page.evaluate(() => window.__failConfirm('error sending request: connection refused <b>x</b>'));
    await waitFor(async () => (await dialog(page)).buttons);
    assert.deepEqual(await dialog(page), {
      shown: true,
      title: '发现新版本 v3.4.0',
      version: '最新版本号：3.4.0',
      state: '⚠️ 下载升级失败：error sending request: connection refused <b>x</b>',
      error: true,
      buttons: true,
    });
    assert.equal(await page.locator('#updState').evaluate((line) => getComputedStyle(line).color), 'rgb(220, 38, 38)');
    await page.locator('#updGo').click();
    assert.equal((await dialog(page)).state, '⏳ 正在下载升级包，请稍候…');
    assert.equal(await confirmCalls(page), 2);
  });

  it('✕ during the download, then a failure: the hidden dialog holds the failure text', async () => {
    const page = await openDialogPage();
    await emit(page, '3.4.0');
    await page.locator('#updGo').click();
    await page.locator('#updClose').click();
    await page.evaluate(() => window.__failConfirm('signature mismatch'));
    await waitFor(async () => (await page.locator('#updState').textContent()) === '⚠️ 下载升级失败：signature mismatch');
    assert.equal(await page.locator('#updModal').isVisible(), false);
  });

  it('an answer with a version shows the downloaded state and hides 1,600 ms later', async () => {
    const page = await openDialogPage();
    await emit(page, '3.4.0');
    await page.locator('#updGo').click();
    await page.evaluate(() => window.__answerConfirm('3.4.0'));
    await waitFor(async () => (await dialog(page)).state === '✅ 升级包已下载完成，应用将自动重启完成升级。');
    await page.clock.runFor(1_599);
    assert.equal(await page.locator('#updModal').isVisible(), true);
    await page.clock.runFor(1);
    await waitFor(async () => !(await page.locator('#updModal').isVisible()));
  });

  it('an empty answer (no newer release any more) claims no download and offers the buttons again', async () => {
    const page = await openDialogPage();
    await emit(page, '3.4.0');
    await page.locator('#updGo').click();
    await page.evaluate(() => window.__answerConfirm(''));
    await waitFor(async () => (await dialog(page)).buttons);
    await page.clock.runFor(5_000);
    assert.deepEqual(await dialog(page), {
      shown: true, title: '发现新版本 v3.4.0', version: '最新版本号：3.4.0', state: 'ℹ️ 当前已是最新版本，无需升级。', error: false, buttons: true,
    });
  });

  it('lies above the credit centre and below the login overlay', async () => {
    let page = await openDialogPage();
    await page.locator('#coinBtn').click();
    assert.equal(await layerAtCentre(page), 'coinModal');
    await emit(page, '3.4.0');
    assert.equal(await layerAtCentre(page), 'updModal');

    page = await openDialogPage({});
    await emit(page, '3.4.0');
    assert.equal(await page.locator('#updModal').evaluate((modal) => modal.style.display), 'flex');
    assert.equal(await layerAtCentre(page), 'loginOverlay');
  });
});
