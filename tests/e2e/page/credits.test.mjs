// The built page in Chromium against the stand-in's credit services: balance
// reading, transactions, plans and card-code redemption.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, useHarness, waitFor } from './harness.mjs';

const session = { jiv_token: 'tok-1', jiv_uid: 'u-1', jiv_zid: 'z-1' };

const harness = useHarness({ checkPageErrors: true });

async function control(service, path, body) {
  const reply = await fetch(harness.standIn.origins[service] + path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
  assert.equal(reply.ok, true, `${path} answered ${reply.status}`);
}

/** The next reply of a service path, used once. */
const script = (service, path, reply) => control(service, '/__standin/script', { service, path, replies: [reply] });
const requestsTo = (path) => harness.standIn.standIn.log.filter((entry) => entry.path === path);
const text = (page, selector) => page.locator(selector).textContent();

async function openCreditCentre(page) {
  await page.locator('#coinBtn').click();
  await page.locator('#coinModal').waitFor({ state: 'visible' });
}

/** Alerts the page shows, each dismissed at once. */
function collectAlerts(page) {
  const alerts = [];
  page.on('dialog', (dialog) => {
    alerts.push(dialog.message());
    void dialog.accept();
  });
  return alerts;
}

describe('balance', () => {
  it('reads each reply shape in the value-place order, 0 shown as 0', async () => {
    const page = await openPage(harness, { storage: session });
    await waitFor(async () => (await text(page, '#coinBalTopNum')) === '100');
    assert.equal(await page.locator('#coinBalLabel').isVisible(), true);
    const [startRead] = requestsTo('/pets/account/balance');
    assert.equal(startRead.headers['x-user-id'], 'u-1');
    assert.equal(startRead.headers.authorization, 'Bearer tok-1');

    for (const [reply, shown] of [
      [{ data: { data: 0 } }, '0'],
      [{ data: { coinBalance: 12 } }, '12'],
      [{ data: 37 }, '37'],
      [{ balance: 9 }, '9'],
      [{ data: { data: null, balance: 5 } }, '5'],
    ]) {
      await script('account', '/pets/account/balance', { json: reply });
      await openCreditCentre(page);
      await waitFor(async () => (await text(page, '#coinModalBal')) === shown && (await text(page, '#coinBalTopNum')) === shown);
      await page.locator('#coinModalClose').click();
      assert.equal(await page.locator('#coinModal').isVisible(), false);
    }

    await script('account', '/pets/account/balance', { status: 502, body: 'Bad Gateway' });
    const reads = requestsTo('/pets/account/balance').length;
    await openCreditCentre(page);
    await waitFor(() => requestsTo('/pets/account/balance').length > reads);
    await waitFor(async () => (await text(page, '#coinTxList')) !== '加载中…');
    assert.equal(await text(page, '#coinModalBal'), '5');
  });

  it('without a token: "未登录" in the list, the balance untouched and nothing asked', async () => {
    const page = await openPage(harness, { storage: { jiv_zid: 'z-1' } });
    await openCreditCentre(page);
    assert.equal(await text(page, '#coinTxList'), '未登录');
    assert.equal(await text(page, '#coinModalBal'), '—');
    assert.equal(await page.locator('#coinBalLabel').isVisible(), false);
    assert.deepEqual(requestsTo('/pets/account/balance'), []);
    assert.deepEqual(requestsTo('/pets/account/transactions'), []);
  });
});

describe('transactions', () => {
  it('shows the first 30 of 45 rows with the sign rule, times and markup as text', async () => {
    const markup = '<img src="x" onerror="window.__injected = 1">';
    const rows = [
      { type: 'deduct', amount: 10, module: 'TTS', description: markup, time: '2026-03-04T05:06:07.000Z' },
      { type: 'refund', amount: 3, createdAt: 1767225600000 },
      { amount: -3, scene: '插图' },
      { beans: 7, type: 'bonus' },
      { amount: 'abc' },
      ...Array.from({ length: 40 }, (_, index) => ({ module: 'row' + (index + 5), amount: 1 })),
    ];
    const page = await openPage(harness, { storage: session });
    await control('account', '/__standin/credits', { userId: 'u-1', transactions: rows });
    await openCreditCentre(page);
    const lines = page.locator('#coinTxList .coin-tx-row');
    await waitFor(async () => (await lines.count()) === 30);
    const cells = await lines.evaluateAll((all) => all.map((line) => [...line.children].map((cell) => cell.textContent)));
    assert.deepEqual(cells.slice(0, 5), [
      ['TTS', markup, '-10 Ruvo', '2026-03-04 05:06'],
      ['退还', '—', '3 Ruvo', '1767225600000'],
      ['插图', '—', '-3 Ruvo', ''],
      ['bonus', '—', '7 Ruvo', ''],
      ['扣费', '—', '0 Ruvo', ''],
    ]);
    assert.deepEqual(cells[29][0], 'row29');
    assert.equal(await page.locator('#coinTxList .coin-tx-desc').first().getAttribute('title'), markup);
    assert.equal(await page.locator('#coinTxList img').count(), 0);
    assert.equal(await page.evaluate(() => window.__injected), undefined);
  });

  it('a failed request shows "流水加载失败" in amber', async () => {
    const page = await openPage(harness, { storage: session });
    await page.route('**/pets/account/transactions', (route) => route.abort('connectionreset'), { times: 1 });
    await openCreditCentre(page);
    await waitFor(async () => (await text(page, '#coinTxList')) === '流水加载失败');
    const status = page.locator('#coinTxList .coin-tx-status');
    assert.equal(await status.evaluate((line) => getComputedStyle(line).color), 'rgb(217, 119, 6)');
  });
});

describe('plans and redemption', () => {
  it('a plan card shows its QR image from the API host', async () => {
    const page = await openPage(harness, { storage: session });
    await openCreditCentre(page);
    const plans = page.locator('#coinPlans .coin-plan');
    assert.deepEqual(await plans.allTextContents(), ['¥9.9100 Ruvo', '¥49500 Ruvo', '¥991000 Ruvo', '¥4995000 Ruvo', '¥99910000 Ruvo']);
    await plans.nth(2).click();
    assert.equal(await page.locator('#coinBuyQr').isVisible(), true);
    const image = page.locator('#coinBuyQrImg');
    assert.equal(await image.getAttribute('src'), harness.standIn.origins.api + '/card-qr/qr-1000.png');
    await waitFor(() => image.evaluate((element) => element.complete && element.naturalWidth > 0));
    await page.locator('#coinBuyQrClose').click();
    assert.equal(await page.locator('#coinBuyQr').isVisible(), false);
  });

  it('redeems a code; blank, refused, shapeless and failed redemptions end in their alerts', async () => {
    const page = await openPage(harness, { storage: session });
    const alerts = collectAlerts(page);
    await openCreditCentre(page);
    const input = page.locator('#coinCardCode');
    const button = page.locator('#coinDoRedeem');
    const redeem = async (code) => {
      const before = alerts.length;
      await input.fill(code);
      await button.click();
      await waitFor(() => alerts.length > before);
      await waitFor(async () => (await button.isEnabled()) && (await button.textContent()) === '确认兑换');
      return alerts[before];
    };

    assert.equal(await redeem('   '), '请输入卡密');
    assert.equal(await input.press('Enter'), undefined);
    assert.deepEqual(requestsTo('/admin/card/redeem'), []);

    assert.equal(await redeem('  DEMO-100 '), '兑换成功！当前余额 200 Ruvo');
    assert.equal(await input.inputValue(), '');
    await waitFor(async () => (await text(page, '#coinBalTopNum')) === '200');
    const [request] = requestsTo('/admin/card/redeem');
    assert.equal(request.body, '{"code":"DEMO-100","userId":"u-1"}');
    assert.equal(request.headers['x-user-id'], 'u-1');
    assert.equal(request.headers['content-type'], 'application/json');
    assert.equal(request.headers.authorization, undefined);

    assert.equal(await redeem('DEMO-100'), '卡密无效或已使用');
    assert.equal(await input.inputValue(), 'DEMO-100');
    await script('api', '/admin/card/redeem', { json: { success: false } });
    assert.equal(await redeem('X-1'), '兑换失败，请检查卡密');
    await script('api', '/admin/card/redeem', { status: 502, body: '<html>Bad Gateway</html>' });
    assert.equal(await redeem('X-2'), '网络错误，兑换失败');
    await page.route('**/admin/card/redeem', (route) => route.abort('connectionreset'), { times: 1 });
    assert.equal(await redeem('X-3'), '网络错误，兑换失败');
    assert.equal(await input.inputValue(), 'X-3');
  });
});
