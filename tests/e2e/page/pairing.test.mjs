// The built page in Chromium against the stand-in: pairing, the staggered
// workbench loads, logout and the next login.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { confirmShownCode, openPage, shownCode, useHarness, waitFor, workbenchRequests } from './harness.mjs';

const harness = useHarness({ checkPageErrors: true });

const storageKeys = (page) => page.evaluate(() => Object.keys(localStorage).sort());
const overlayShown = (page) => page.locator('#loginOverlay').evaluate((overlay) => overlay.classList.contains('show'));

describe('pairing', () => {
  it('pairs, stores the session and loads the seven pages 1.5 s apart', async () => {
    const page = await openPage(harness);
    assert.equal(await overlayShown(page), true);
    assert.equal(await page.title(), 'Olvane工具 · Pemmel画书 v3.3.7');
    await confirmShownCode(harness, page, { userId: 'u-1', pemmelId: '8001' });
    await page.clock.runFor(2_000);
    await waitFor(async () => !(await overlayShown(page)));
    assert.deepEqual(await storageKeys(page), ['jiv_token', 'jiv_uid', 'jiv_zid']);
    assert.equal(await page.locator('#userTag').textContent(), 'Pemmel号 8001');

    const expected = [
      ['/script-ide-pc.html'],
      ['/llm-workbench.html'],
      ['/image-workbench.html'],
      ['/music-workbench.html'],
      ['/ebook-workbench.html'],
      ['/shouquan/', '/fabu/'],
      ['/help.html'],
    ];
    let seen = 0;
    for (const [step, paths] of expected.entries()) {
      if (step > 0) {
        await page.clock.runFor(1_499);
        assert.equal(workbenchRequests(harness).length, seen, `nothing new before step ${step}`);
        await page.clock.runFor(1);
      }
      await waitFor(() => workbenchRequests(harness).length >= seen + paths.length);
      const fresh = workbenchRequests(harness).slice(seen).map((entry) => entry.path);
      assert.deepEqual([...fresh].sort(), [...paths].sort(), `step ${step}`);
      seen += paths.length;
    }
    const token = await page.evaluate(() => localStorage.getItem('jiv_token'));
    for (const entry of workbenchRequests(harness)) {
      const query = new URLSearchParams(entry.query);
      assert.equal(query.get('userId'), 'u-1');
      assert.equal(query.get('token'), token);
      assert.equal(query.get('autoLogin'), '1');
      assert.match(query.get('bust'), /^\d+$/);
    }
    const profile = harness.standIn.standIn.log.find((entry) => entry.path === '/auth/me');
    assert.equal(profile.headers.authorization, 'Bearer ' + token);
  });

  it('logout forgets exactly the session and the next login reloads every frame with the new token', async () => {
    const page = await openPage(harness, { storage: { jiv_token: 'old-token', jiv_uid: 'u-old', jiv_zid: 'z-old', jiv_compute_mode: 'local' } });
    await page.clock.runFor(9_000);
    await waitFor(() => workbenchRequests(harness).length === 8);
    await page.locator('#logoutBtn').click();
    assert.deepEqual(await storageKeys(page), ['jiv_compute_mode']);
    assert.equal(await overlayShown(page), true);
    assert.equal(await page.locator('#loginStatus').textContent(), '已退出登录，请重新对码');
    assert.equal(await page.locator('iframe[src]').count(), 0);
    // The old session's pages are gone, not merely hidden.
    assert.equal(page.frames().length, 1 + 8);
    await waitFor(() => page.frames().slice(1).every((frame) => frame.url() === 'about:blank'));

    harness.standIn.standIn.log.length = 0;
    await page.clock.runFor(300);
    await confirmShownCode(harness, page, { userId: 'u-new', pemmelId: '9002' });
    await page.clock.runFor(2_000);
    await waitFor(async () => !(await overlayShown(page)));
    await page.clock.runFor(9_000);
    await waitFor(() => workbenchRequests(harness).length === 8);
    const token = await page.evaluate(() => localStorage.getItem('jiv_token'));
    assert.notEqual(token, 'old-token');
    for (const entry of workbenchRequests(harness)) {
      const query = new URLSearchParams(entry.query);
      assert.equal(query.get('token'), token, entry.path);
      assert.equal(query.get('userId'), 'u-new', entry.path);
    }
    assert.equal(await page.locator('#moduleTabs .tab.active').getAttribute('data-key'), 'ide');
  });

  it('shows the failure texts of odd replies as text', async () => {
    // The code is only waited for, never confirmed: a confirmed code would log
    // the page in at its next poll and hide the refresh button.
    const page = await openPage(harness, { clock: false });
    await shownCode(page);
    const script = (path, replies) =>
      fetch(harness.standIn.origins.account + '/__standin/script', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ service: 'account', path, replies }),
      });
    await script('/pets/auth/qr-generate', [{ json: { data: { code: '<img src=x onerror=alert(1)>' } } }]);
    await page.locator('#loginRefresh').click();
    await waitFor(async () => (await page.locator('#loginCodeDisplay .login-digit').first().textContent()) === '<');
    assert.equal(await page.locator('#loginCodeDisplay img').count(), 0);
    await script('/pets/auth/qr-generate', [{ body: 'not json', type: 'text/html' }]);
    await page.locator('#loginRefresh').click();
    await waitFor(async () => (await page.locator('#loginStatus').textContent()) === '网络错误，点刷新重试');
  });
});
