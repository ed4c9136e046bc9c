// The built page in Chromium: in the room the bar leaves it, every tab and its
// ✕ can be reached (the strip scrolled with the wheel, as a user would), and
// the actions stay whole, also with very long labels and a very large balance.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, useHarness, waitFor } from './harness.mjs';

const harness = useHarness({ checkPageErrors: true });

const actions = ['#coinBalLabel', '#netState', '#coinBtn', '#userTag', '#logoutBtn'];

// The profile fails, so the tag keeps the stored display id.
async function openBar(width, { displayId, balance }) {
  const page = await openPage(harness, {
    storage: { jiv_token: 'tok-1', jiv_uid: 'u-1', jiv_zid: displayId },
    clock: false,
    scripts: [
      { service: 'account', path: '/pets/account/balance', replies: [{ json: { balance } }] },
      { service: 'api', path: '/auth/me', replies: [{ status: 500, body: 'down' }] },
    ],
  });
  await page.setViewportSize({ width, height: 800 });
  await waitFor(async () => (await page.locator('#coinBalTopNum').textContent()) === String(balance));
  return page;
}

// Whether the element (or something inside it) is what a click at its centre hits.
const isHitAtCentre = (locator) =>
  locator.evaluate((element) => {
    const box = element.getBoundingClientRect();
    const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    return hit !== null && element.contains(hit);
  });

// Turns the wheel over the strip until the element lies wholly inside it.
async function wheelIntoView(page, element, what) {
  const strip = page.locator('#moduleTabs');
  for (;;) {
    const [box, room] = await Promise.all([element.boundingBox(), strip.boundingBox()]);
    const direction = box.x < room.x ? -1 : box.x + box.width > room.x + room.width ? 1 : 0;
    if (direction === 0) return;
    const scrolled = await strip.evaluate((node) => node.scrollLeft);
    await page.mouse.move(room.x + room.width / 2, room.y + room.height / 2);
    await page.mouse.wheel(0, direction * 100);
    await waitFor(() => strip.evaluate((node, before) => node.scrollLeft !== before, scrolled)).catch(() => {
      throw new Error(`the wheel does not bring ${what} into view`);
    });
  }
}

async function assertEverythingReachable(page, width) {
  for (const selector of actions) {
    const action = page.locator(selector);
    assert.equal(await isHitAtCentre(action), true, `${selector} is covered`);
    const box = await action.boundingBox();
    assert.ok(box.x >= 0 && box.x + box.width <= width, `${selector} lies outside the window: ${JSON.stringify(box)}`);
  }
  const items = page.locator('#moduleTabs .tab-plus, #moduleTabs .tab[data-key], #moduleTabs .tab-close');
  assert.equal(await items.count(), 15);
  for (const item of await items.all()) {
    const what = (await item.getAttribute('title')) ?? (await item.getAttribute('data-key'));
    await wheelIntoView(page, item, what);
    assert.equal(await isHitAtCentre(item), true, `${what} is covered`);
  }
  // And back to the start.
  const plus = page.locator('#moduleTabs .tab-plus');
  await wheelIntoView(page, plus, '"＋"');
  assert.equal(await isHitAtCentre(plus), true);
}

describe('tab strip', () => {
  for (const width of [1280, 960]) {
    it(`at ${width} px every tab, its ✕ and every action can be reached`, async () => {
      const page = await openBar(width, { displayId: 'z-1', balance: 12345 });
      await assertEverythingReachable(page, width);
    });

    it(`at ${width} px very long labels, a long display id and a very large balance move no action off the bar`, async () => {
      const page = await openBar(width, { displayId: 'Z'.repeat(300), balance: '9'.repeat(120) });
      await page.evaluate(() => {
        for (const label of document.querySelectorAll('#moduleTabs .tab-txt')) label.textContent = '很长的工作台名称'.repeat(20);
      });
      await assertEverythingReachable(page, width);
    });
  }

  it('a tab made current out of view is brought into view', async () => {
    const page = await openBar(960, { displayId: 'z-1', balance: 12345 });
    const help = page.locator('#moduleTabs .tab[data-key="help"]');
    assert.equal(await isHitAtCentre(help), false, 'the strip overflows at 960 px');
    await page.locator('#moduleTabs .tab-plus').click();
    await page.locator('#tabMenu .tab-menu-item', { hasText: '帮助' }).click();
    assert.equal(await help.getAttribute('class'), 'tab active');
    assert.equal(await isHitAtCentre(help), true);
  });
});
