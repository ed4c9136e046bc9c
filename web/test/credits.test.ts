import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  balanceOf,
  loadTransactions,
  openCreditCentre,
  redeemCardCode,
  refreshBalance,
  renderPlans,
  transactionCells,
  transactionRowsOf,
} from '../src/credits';
import { session } from '../src/state';
import { element, loadPageDocument } from './page_document';

function jsonReply(body: unknown): Response {
  return new Response(JSON.stringify(body), { status: 200, headers: { 'Content-Type': 'application/json' } });
}

let fetchMock: ReturnType<typeof vi.fn>;
let alertMock: ReturnType<typeof vi.fn>;

beforeEach(() => {
  loadPageDocument();
  session.token = 'tok';
  session.userId = 'u1';
  fetchMock = vi.fn();
  vi.stubGlobal('fetch', fetchMock);
  alertMock = vi.fn();
  vi.stubGlobal('alert', alertMock);
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('balance reading order', () => {
  it.each([
    ['data.data 0', { data: { data: 0 } }, 0],
    ['data.coinBalance', { data: { coinBalance: 12 } }, 12],
    ['bare number in data', { data: 37 }, 37],
    ['top-level balance', { balance: 9 }, 9],
    ['data.data null with data.balance', { data: { data: null, balance: 5 } }, 5],
    ['data.data record without balance, numeric data.balance', { data: { data: { other: 1 }, balance: 8 } }, 8],
    ['balance before coinBalance', { data: { balance: 3, coinBalance: 4 } }, 3],
    ['data 0 falls back to the reply', { data: 0, balance: 6 }, 6],
    ['numeric text', { data: { data: { balance: '15' } } }, '15'],
    ['nothing', {}, undefined],
    ['null reply', null, undefined],
    ['a text reply', 'oops', undefined],
    ['a record as balance', { data: { balance: { a: 1 } } }, undefined],
  ])('%s', (_name, reply, expected) => {
    expect(balanceOf(reply)).toBe(expected);
  });

  it('shows 0 in the bar and the modal and reveals the bar label', async () => {
    fetchMock.mockResolvedValue(jsonReply({ data: { data: 0 } }));
    await refreshBalance();
    expect(element('coinModalBal').textContent).toBe('0');
    expect(element('coinBalTopNum').textContent).toBe('0');
    expect(element('coinBalLabel').style.display).not.toBe('none');
    const [address, init] = fetchMock.mock.calls[0];
    expect(address).toBe('https://account.test/pets/account/balance');
    expect(init.headers).toEqual({ 'x-user-id': 'u1', Authorization: 'Bearer tok' });
  });

  it('keeps what is shown on a failure or a reply without a balance', async () => {
    element('coinModalBal').textContent = '42';
    for (const outcome of [
      () => Promise.reject(new TypeError('network')),
      () => Promise.resolve(new Response('<html>not json')),
      () => Promise.resolve(jsonReply({ data: { something: 'else' } })),
    ]) {
      fetchMock.mockImplementationOnce(outcome);
      await refreshBalance();
    }
    expect(element('coinModalBal').textContent).toBe('42');
    expect(element('coinBalLabel').style.display).toBe('none');
  });

  it('asks nothing without a token or a user id', async () => {
    session.token = '';
    await refreshBalance();
    session.token = 'tok';
    session.userId = '';
    await refreshBalance();
    expect(fetchMock).not.toHaveBeenCalled();
  });
});

describe('transaction rows', () => {
  it.each([
    ['deduct 10', { type: 'deduct', amount: 10 }, { module: '扣费', amount: '-10 Ruvo' }],
    ['consume is outgoing', { type: 'consume', amount: '2.5' }, { module: '消费', amount: '-2.5 Ruvo' }],
    ['negative amount', { amount: -3 }, { module: '扣费', amount: '-3 Ruvo' }],
    ['negative change', { change: '-1', amount: 4 }, { amount: '-4 Ruvo' }],
    ['refund 3', { type: 'refund', amount: 3 }, { module: '退还', amount: '3 Ruvo' }],
    ['module wins', { module: 'TTS', scene: 's', type: 'refund', amount: 1 }, { module: 'TTS' }],
    ['scene next', { scene: '插图', type: 'refund' }, { module: '插图' }],
    ['unknown type shown as it is', { type: 'bonus' }, { module: 'bonus' }],
    ['inherited key is no label', { type: 'constructor' }, { module: 'constructor' }],
    ['no type, module or scene', {}, { module: '扣费', amount: '0 Ruvo', time: '' }],
    ['amount that is no number', { amount: 'abc' }, { amount: '0 Ruvo' }],
    ['beans without amount', { beans: 7 }, { amount: '7 Ruvo' }],
    ['amount before beans', { amount: 2, beans: 7 }, { amount: '2 Ruvo' }],
    ['huge amount in plain decimals', { amount: 1e21 }, { amount: '1000000000000000000000 Ruvo' }],
    ['ISO time', { time: '2026-03-04T05:06:07.000Z' }, { time: '2026-03-04 05:06' }],
    ['createdAt', { createdAt: '2026-03-04T05:06:07Z' }, { time: '2026-03-04 05:06' }],
    ['timestamp in ms', { timestamp: 1767225600000 }, { time: '1767225600000' }],
    ['time before createdAt', { time: 'a', createdAt: 'b' }, { time: 'a' }],
    ['long numeric time cut to 16', { time: 12345678901234567890 }, { time: '1234567890123456' }],
    ['no description', { description: '' }, { description: '—', tooltip: '' }],
    ['markup description', { description: '<img src=x onerror=alert(1)>' }, {
      description: '<img src=x onerror=alert(1)>',
      tooltip: '<img src=x onerror=alert(1)>',
    }],
    ['row that is no record', 'text', { module: '扣费', amount: '0 Ruvo' }],
  ])('%s', (_name, row, expected) => {
    expect(transactionCells(row)).toMatchObject(expected);
  });

  it.each([
    [{ data: { data: [1, 2] } }, 2],
    [{ data: [1, 2] }, 0],
    [[1, 2], 0],
    [{ data: { data: { 0: 1 } } }, 0],
    [null, 0],
  ])('reads rows only from data.data as a list: %j', (reply, count) => {
    expect(transactionRowsOf(reply)).toHaveLength(count);
  });
});

describe('transactions list', () => {
  const statusText = () => element('coinTxList').textContent;

  it('shows the first 30 of 45 rows in server order', async () => {
    const rows = Array.from({ length: 45 }, (_, index) => ({ module: 'm' + index, amount: index }));
    fetchMock.mockResolvedValue(jsonReply({ data: { data: rows } }));
    await loadTransactions();
    const lines = element('coinTxList').querySelectorAll('.coin-tx-row');
    expect(lines).toHaveLength(30);
    expect(lines[0].querySelector('.coin-tx-module')?.textContent).toBe('m0');
    expect(lines[29].querySelector('.coin-tx-module')?.textContent).toBe('m29');
    expect(fetchMock.mock.calls[0][0]).toBe('https://account.test/pets/account/transactions');
  });

  it('puts markup into the cell and its tooltip as text', async () => {
    const markup = '<b onmouseover="x()">bold</b>';
    fetchMock.mockResolvedValue(jsonReply({ data: { data: [{ description: markup, module: '<i>m</i>' }] } }));
    await loadTransactions();
    const cell = element('coinTxList').querySelector<HTMLElement>('.coin-tx-desc')!;
    expect(cell.textContent).toBe(markup);
    expect(cell.title).toBe(markup);
    expect(element('coinTxList').querySelector('b, i')).toBeNull();
  });

  it.each([
    ['no session', () => { session.token = ''; }, '未登录', false],
    ['rows only at the top level', () => fetchMock.mockResolvedValue(jsonReply({ data: [{ amount: 1 }] })), '暂无扣费记录', false],
    ['network failure', () => fetchMock.mockRejectedValue(new TypeError('down')), '流水加载失败', true],
    ['body that is no JSON', () => fetchMock.mockResolvedValue(new Response('oops')), '流水加载失败', true],
  ])('%s gives its status line', async (_name, arrange, text, isFailure) => {
    arrange();
    await loadTransactions();
    expect(statusText()).toBe(text);
    expect(element('coinTxList').querySelector('.coin-tx-status')!.classList.contains('err')).toBe(isFailure);
  });

  it('shows "加载中…" while the request runs', async () => {
    let answer: (response: Response) => void = () => {};
    fetchMock.mockReturnValue(new Promise<Response>((resolve) => (answer = resolve)));
    const loading = loadTransactions();
    expect(statusText()).toBe('加载中…');
    answer(jsonReply({ data: { data: [] } }));
    await loading;
    expect(statusText()).toBe('暂无扣费记录');
  });
});

describe('card-code redemption', () => {
  const kept = '  ABC-123 ';
  const input = () => element<HTMLInputElement>('coinCardCode');
  const button = () => element<HTMLButtonElement>('coinDoRedeem');

  it('a blank code alerts and sends nothing, button untouched', async () => {
    input().value = '   ';
    await redeemCardCode();
    expect(alertMock).toHaveBeenCalledWith('请输入卡密');
    expect(fetchMock).not.toHaveBeenCalled();
    expect(button().disabled).toBe(false);
  });

  it.each([
    ['success', () => Promise.resolve(jsonReply({ data: { balance: 230 } })), '兑换成功！当前余额 230 Ruvo', ''],
    ['success with balance 0', () => Promise.resolve(jsonReply({ data: { balance: 0 } })), '兑换成功！当前余额 0 Ruvo', ''],
    ['server message', () => Promise.resolve(jsonReply({ message: '卡密已使用' })), '卡密已使用', kept],
    ['neither', () => Promise.resolve(jsonReply({ ok: false })), '兑换失败，请检查卡密', kept],
    ['null body', () => Promise.resolve(jsonReply(null)), '兑换失败，请检查卡密', kept],
    ['network error', () => Promise.reject(new TypeError('down')), '网络错误，兑换失败', kept],
    ['body that is no JSON', () => Promise.resolve(new Response('<html>')), '网络错误，兑换失败', kept],
  ])('%s', async (_name, outcome, alertText, inputAfter) => {
    fetchMock.mockImplementationOnce(outcome).mockResolvedValue(jsonReply({ data: { data: 230 } }));
    input().value = '  ABC-123 ';
    const during: Array<[boolean, string | null]> = [];
    alertMock.mockImplementation(() => during.push([button().disabled, button().textContent]));
    await redeemCardCode();
    expect(alertMock.mock.calls).toEqual([[alertText]]);
    expect(during).toEqual([[true, '兑换中…']]);
    expect(button().disabled).toBe(false);
    expect(button().textContent).toBe('确认兑换');
    expect(input().value).toBe(inputAfter);
    const [address, init] = fetchMock.mock.calls[0];
    expect(address).toBe('https://api.test/admin/card/redeem');
    expect(init.method).toBe('POST');
    expect(init.headers).toEqual({ 'Content-Type': 'application/json', 'x-user-id': 'u1' });
    expect(init.body).toBe('{"code":"ABC-123","userId":"u1"}');
    const balanceReads = fetchMock.mock.calls.filter(([url]) => String(url).endsWith('/balance'));
    expect(balanceReads).toHaveLength(inputAfter === kept ? 0 : 1);
  });
});

describe('plans and opening', () => {
  it('renders five plans whose click shows their QR image', () => {
    renderPlans();
    const cards = element('coinPlans').querySelectorAll<HTMLElement>('.coin-plan');
    expect([...cards].map((card) => card.textContent)).toEqual([
      '¥9.9100 Ruvo',
      '¥49500 Ruvo',
      '¥991000 Ruvo',
      '¥4995000 Ruvo',
      '¥99910000 Ruvo',
    ]);
    cards[2].click();
    expect(element<HTMLImageElement>('coinBuyQrImg').src).toBe('https://api.test/card-qr/qr-1000.png');
    expect(element('coinBuyQr').style.display).toBe('block');
  });

  it('opening without a session shows "未登录" and leaves the balance', () => {
    session.token = '';
    openCreditCentre();
    expect(element('coinModal').style.display).toBe('flex');
    expect(element('coinTxList').textContent).toBe('未登录');
    expect(element('coinModalBal').textContent).toBe('—');
    expect(fetchMock).not.toHaveBeenCalled();
  });
});
