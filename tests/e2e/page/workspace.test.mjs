// The built page in Chromium against the stand-in: tabs, the "＋" menu, the
// loading mask, the offline cover and the context-menu guard.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, useHarness, waitFor, workbenchRequests } from './harness.mjs';

const harness = useHarness({ checkPageErrors: true });

const session = { jiv_token: 'tok-1', jiv_uid: 'u-1', jiv_zid: 'z-1' };
const tabKeys = (page) => page.locator('#moduleTabs .tab[data-key]').evaluateAll((tabs) => tabs.map((tab) => tab.dataset.key));
const activeTab = (page) => page.locator('#moduleTabs .tab.active').getAttribute('data-key');
const closeTab = (page, key) => page.locator(`#moduleTabs .tab[data-key="${key}"] + .tab-close`).click();
const maskShown = (page) => page.locator('#loadingMask').isVisible();
const requestedPaths = () => workbenchRequests(harness).map((entry) => entry.path);

describe('workspace', () => {
  it('closing "llm" early skips its load; reopening from the menu loads it with the mask', async () => {
    const page = await openPage(harness, { storage: session });
    await waitFor(() => requestedPaths().includes('/script-ide-pc.html'));
    await closeTab(page, 'llm');
    await page.clock.runFor(9_000);
    await waitFor(() => requestedPaths().length === 7);
    assert.equal(requestedPaths().includes('/llm-workbench.html'), false);
    await waitFor(async () => !(await maskShown(page)));

    await page.locator('#moduleTabs .tab-plus').click();
    await page.locator('#tabMenu .tab-menu-item', { hasText: '渲染·LLM' }).click();
    assert.equal(await page.locator('#tabMenu').count(), 0);
    assert.equal(await activeTab(page), 'llm');
    await waitFor(() => requestedPaths().includes('/llm-workbench.html'));
  });

  it('closing the current tab picks the next open one, wrapping; closing all seven leaves "＋" only', async () => {
    const page = await openPage(harness, { storage: session });
    await closeTab(page, 'ide');
    assert.equal(await activeTab(page), 'llm');
    await page.locator('#moduleTabs .tab[data-key="help"]').click();
    await closeTab(page, 'help');
    assert.equal(await activeTab(page), 'llm');
    for (const key of await tabKeys(page)) await closeTab(page, key);
    assert.deepEqual(await page.locator('#moduleTabs > *').evaluateAll((items) => items.map((item) => item.textContent)), ['＋']);
    assert.equal(await page.locator('.webview-wrap > .wv:visible').count(), 0);
    assert.equal(await maskShown(page), false);
    await page.locator('#moduleTabs .tab-plus').click();
    assert.deepEqual(await page.locator('#tabMenu .tab-menu-state').allTextContents(), Array(7).fill('已关闭'));
  });

  it('percent-encodes "&", "=" and "+" in the user id', async () => {
    await openPage(harness, { storage: { jiv_token: 't+=&', jiv_uid: 'a&b=c+d' } });
    await waitFor(() => requestedPaths().length === 1);
    const [entry] = workbenchRequests(harness);
    assert.match(entry.query, /^\?userId=a%26b%3Dc%2Bd&token=t%2B%3D%26&autoLogin=1&bust=\d+$/);
    assert.equal(new URLSearchParams(entry.query).get('userId'), 'a&b=c+d');
  });

  it('lifts the mask 8 s after a masked load that never finishes', async () => {
    // Every request to the workbench hosts (the profile request and the staggered
    // loads included) answers long after the test, so that no load lifts the mask.
    const late = { delayMs: 6_000, body: 'late', type: 'text/html' };
    const scripts = ['api', 'site'].map((service) => ({ service, path: '/*', replies: Array(20).fill(late) }));
    const page = await openPage(harness, { storage: session, scripts });
    assert.equal(await maskShown(page), true);
    await page.clock.runFor(7_999);
    assert.equal(await maskShown(page), true);
    await page.clock.runFor(1);
    assert.equal(await maskShown(page), false);
  });

  it('covers the workspace, not the bar, when offline or a frame fails', async () => {
    // Page time stands still, so no staggered load runs into the offline spell.
    const page = await openPage(harness, { storage: session });
    const cover = page.locator('#offlineOverlay');
    await waitFor(async () => !(await maskShown(page)));
    await harness.context.setOffline(true);
    await waitFor(() => cover.isVisible());
    const [coverBox, barBox] = await Promise.all([cover.boundingBox(), page.locator('.shell-bar').boundingBox()]);
    assert.ok(coverBox.y >= barBox.y + barBox.height, 'the bar stays above the cover');
    await page.locator('#moduleTabs .tab[data-key="img"]').click();
    await harness.context.setOffline(false);
    await waitFor(async () => !(await cover.isVisible()));

    await page.locator('#frame-ide').dispatchEvent('error');
    assert.equal(await cover.isVisible(), true);
    await page.locator('#moduleTabs .tab[data-key="llm"]').click();
    await waitFor(async () => !(await cover.isVisible()));
  });

  it('the "＋" menu opens, closes on a second click and on a press outside', async () => {
    const page = await openPage(harness, { storage: session });
    const plus = page.locator('#moduleTabs .tab-plus');
    const menu = page.locator('#tabMenu');
    await plus.click();
    assert.equal(await menu.isVisible(), true);
    const box = await menu.boundingBox();
    assert.deepEqual([box.x, box.y], [12, 44]);
    await plus.click();
    assert.equal(await menu.count(), 0);
    await plus.click();
    // The press outside counts once the menu has been open for 10 ms.
    await page.clock.runFor(10);
    await page.mouse.click(5, 20);
    assert.equal(await menu.count(), 0);
  });

  it('every dialog box scrolls under the wheel in a window too low for it', async () => {
    const page = await openPage(harness, { storage: session, clock: false });
    await page.setViewportSize({ width: 960, height: 100 });
    for (const id of ['coinModal', 'deductModal', 'updModal']) {
      await page.locator('#' + id).evaluate((dialog) => (dialog.style.display = 'flex'));
      await page.mouse.move(480, 50);
      await page.mouse.wheel(0, 400);
      const box = page.locator(`#${id} .coin-modal-box`);
      await waitFor(() => box.evaluate((element) => element.scrollTop > 0));
      await page.locator('#' + id).evaluate((dialog) => (dialog.style.display = 'none'));
    }
  });

  it('opens no context menu on a right-click anywhere in the page', async () => {
    const page = await openPage(harness, { clock: false });
    await page.evaluate(() => {
      window.__contextMenus = [];
      window.addEventListener('contextmenu', (event) => window.__contextMenus.push(event.defaultPrevented));
    });
    for (const selector of ['#loginOverlay', '#loginRefresh']) await page.locator(selector).click({ button: 'right' });
    await page.evaluate(() => document.getElementById('loginOverlay').classList.remove('show'));
    for (const selector of ['.shell-bar', '#moduleTabs .tab[data-key="ide"]']) await page.locator(selector).click({ button: 'right' });
    assert.deepEqual(await page.evaluate(() => window.__contextMenus), [true, true, true, true]);
  });
});
