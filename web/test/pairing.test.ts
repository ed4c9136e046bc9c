import { afterEach, describe, expect, it, vi } from 'vitest';
import { codeCells, frameSource, startPage, stopPage, type Responder } from './page_harness';
import { element } from './page_document';

const startTime = Date.parse('2026-01-01T12:00:00Z');
const generate = '/pets/auth/qr-generate';
const status = '/pets/auth/qr-status/*';
const login = '/pets/auth/session-login';
const profile = '/auth/me';

const codeReply = (code: unknown, expiresAt?: string): Responder => () => ({ json: { data: { code, expiresAt } } });
const confirmed = (userId?: string): Responder => () => ({ json: { data: { status: 'confirmed', userId } } });
const pending: Responder = () => ({ json: { data: { status: 'pending' } } });
const tokenReply: Responder = () => ({ json: { data: { token: 'tok+1', user: { pemmelId: 'P-9' } } } });

const statusText = () => element('loginStatus').textContent;
const overlayShown = () => element('loginOverlay').classList.contains('show');

afterEach(stopPage);

describe('pairing attempt', () => {
  it('shows the overlay and asks for a code at start without a session', async () => {
    const page = await startPage({ responders: { [generate]: codeReply('123456') } });
    expect(overlayShown()).toBe(true);
    expect(page.requestsTo(generate)).toHaveLength(1);
    expect(page.requestsTo(generate)[0].method).toBe('POST');
    expect(codeCells()).toEqual(['1', '2', '3', '4', '5', '6']);
    expect(statusText()).toBe('请在手机端确认 · 有效期1分钟');
  });

  it.each([
    ['a short code', '12345', ['1', '2', '3', '4', '5', '-']],
    ['eight characters', 'ABCDEFGH', ['A', 'B', 'C', 'D', 'E', 'F']],
    ['a number', 987654, ['9', '8', '7', '6', '5', '4']],
    ['markup', '<b>1</b>', ['<', 'b', '>', '1', '<', '/']],
  ])('renders %s as six cells of text', async (_name, code, cells) => {
    await startPage({ responders: { [generate]: codeReply(code) } });
    expect(codeCells()).toEqual(cells);
    expect(document.querySelector('#loginCodeDisplay b')).toBeNull();
  });

  it.each([
    ['no code anywhere', (() => ({ json: { data: {} } })) as Responder],
    ['a body that is no JSON', (() => ({ text: '<html>oops</html>' })) as Responder],
    ['a network failure', (() => 'network-error') as Responder],
  ])('stops with the network text on %s and retries nothing', async (_name, responder) => {
    const page = await startPage({ responders: { [generate]: responder } });
    expect(statusText()).toBe('网络错误，点刷新重试');
    expect(codeCells()).toEqual(['-', '-', '-', '-', '-', '-']);
    await page.advance(400_000);
    expect(page.requests).toHaveLength(1);
  });

  it('polls every 2 s, expires after 60 s and starts again 600 ms later', async () => {
    const page = await startPage({
      responders: { [generate]: codeReply('123456', new Date(startTime + 30_000).toISOString()), [status]: pending },
    });
    await page.advance(6_000);
    expect(page.requestsTo(status).map((request) => request.url.endsWith('/qr-status/123456'))).toEqual([true, true, true]);
    await page.advance(54_000);
    expect(statusText()).toBe('验证码已过期，自动刷新…');
    expect(page.requestsTo(generate)).toHaveLength(1);
    await page.advance(599);
    expect(page.requestsTo(generate)).toHaveLength(1);
    await page.advance(1);
    expect(page.requestsTo(generate)).toHaveLength(2);
  });

  it('keeps a code 5 minutes without an expiry', async () => {
    const page = await startPage({ responders: { [generate]: codeReply('123456'), [status]: pending } });
    await page.advance(299_999);
    expect(statusText()).toBe('请在手机端确认 · 有效期1分钟');
    await page.advance(1);
    expect(statusText()).toBe('验证码已过期，自动刷新…');
  });

  it('leaves only the timers of the last code after quick refreshes', async () => {
    let next = 0;
    const page = await startPage({ responders: { [generate]: () => ({ json: { code: String(111111 * ++next) } }), [status]: pending } });
    element('loginRefresh').click();
    element('loginRefresh').click();
    await page.advance(2_000);
    expect(page.requestsTo(status).map((request) => request.path)).toEqual(['/pets/auth/qr-status/333333']);
  });
});

describe('session login', () => {
  it('logs in on "confirmed" with the exact body, stores the session and opens the workspace', async () => {
    const setItem = vi.spyOn(Storage.prototype, 'setItem');
    const page = await startPage({
      responders: { [generate]: codeReply('123456'), [status]: confirmed('u&1'), [login]: tokenReply, [profile]: () => ({ status: 401, json: {} }) },
    });
    await page.advance(2_000);
    const [request] = page.requestsTo(login);
    expect(request.method).toBe('POST');
    expect(request.headers).toEqual({ 'Content-Type': 'application/json' });
    expect(request.body).toBe('{"userId":"u&1","qrToken":"123456","deviceName":"tarno-tools-PC"}');
    expect(setItem.mock.calls.filter(([key]) => key.startsWith('jiv_'))).toEqual([
      ['jiv_token', 'tok+1'],
      ['jiv_uid', 'u&1'],
      ['jiv_zid', 'P-9'],
    ]);
    expect(overlayShown()).toBe(false);
    expect(element('userTag').textContent).toBe('Pemmel号 P-9');
    expect(element('logoutBtn').style.display).not.toBe('none');
    expect(frameSource('frame-ide')).toMatch(/\?userId=u%261&token=tok%2B1&autoLogin=1&bust=\d+$/);
    expect(page.requestsTo(profile)[0].headers).toEqual({ Authorization: 'Bearer tok+1' });
    expect(element('userTag').textContent).toBe('Pemmel号 P-9');
    await page.advance(10_000);
    expect(page.requestsTo(status)).toHaveLength(1);
    setItem.mockRestore();
  });

  it('keeps the code as the reply gave it: a number stays a number', async () => {
    const page = await startPage({ responders: { [generate]: codeReply(123456), [status]: confirmed(), [login]: tokenReply } });
    await page.advance(2_000);
    expect(page.requestsTo(login)[0].body).toBe('{"userId":"","qrToken":123456,"deviceName":"tarno-tools-PC"}');
    expect(localStorage.getItem('jiv_uid')).toBe('');
  });

  it('takes the user id as display id when the user record has none', async () => {
    const page = await startPage({
      responders: { [generate]: codeReply('1'), [status]: confirmed('u7'), [login]: () => ({ json: { token: 't', user: { pemmelId: '' } } }) },
    });
    await page.advance(2_000);
    expect(localStorage.getItem('jiv_zid')).toBe('u7');
    expect(element('userTag').textContent).toBe('Pemmel号 u7');
  });

  it('ignores "Confirmed" and keeps polling', async () => {
    const page = await startPage({
      responders: { [generate]: codeReply('1'), [status]: () => ({ json: { data: { status: 'Confirmed', userId: 'u' } } }) },
    });
    await page.advance(6_000);
    expect(page.requestsTo(status)).toHaveLength(3);
    expect(page.requestsTo(login)).toHaveLength(0);
  });

  it.each([
    ['no token', (() => ({ json: { data: { user: {} } } })) as Responder, '登录令牌获取失败，点刷新重试'],
    ['a failed request', (() => 'network-error') as Responder, '登录失败，点刷新重试'],
    ['a body that is no JSON', (() => ({ text: 'nope' })) as Responder, '登录失败，点刷新重试'],
  ])('stops on %s', async (_name, responder, text) => {
    const page = await startPage({ responders: { [generate]: codeReply('1'), [status]: confirmed('u'), [login]: responder } });
    await page.advance(2_000);
    expect(statusText()).toBe(text);
    expect(overlayShown()).toBe(true);
    await page.advance(400_000);
    expect(page.requestsTo(status)).toHaveLength(1);
    expect(page.requestsTo(generate)).toHaveLength(1);
  });

  it('a confirmation in the 600 ms after expiry cancels the new attempt', async () => {
    let answer: Responder = pending;
    const page = await startPage({
      responders: { [generate]: codeReply('1', new Date(startTime + 61_500).toISOString()), [status]: (request) => answer(request), [login]: tokenReply },
    });
    await page.advance(61_500);
    expect(statusText()).toBe('验证码已过期，自动刷新…');
    answer = confirmed('u');
    await page.advance(550);
    expect(overlayShown()).toBe(false);
    await page.advance(5_000);
    expect(page.requestsTo(generate)).toHaveLength(1);
  });
});

it('a login that completes after clear-login leaves no pairing attempt running behind the workspace', async () => {
  let finishLogin!: () => void;
  const page = await startPage({
    responders: {
      [generate]: codeReply('1'),
      [status]: confirmed('u'),
      [login]: () => new Promise((resolve) => (finishLogin = () => resolve({ json: { token: 't' } }))),
    },
  });
  await page.advance(2_000);
  element('loginClear').click();
  finishLogin();
  await page.advance(0);
  expect(overlayShown()).toBe(false);
  await page.advance(120_000);
  expect(page.requestsTo(generate)).toHaveLength(1);
  expect(page.requestsTo(status)).toHaveLength(1);
});

it('a new code that answers after a confirmation shows nothing and polls nothing', async () => {
  let releaseStatus!: () => void;
  let releaseCode!: () => void;
  let codes = 0;
  const page = await startPage({
    responders: {
      [generate]: () => (++codes === 1 ? { json: { code: '111111' } } : new Promise((resolve) => (releaseCode = () => resolve({ json: { code: '222222' } })))),
      [status]: () => new Promise((resolve) => (releaseStatus = () => resolve({ json: { data: { status: 'confirmed', userId: 'u' } } }))),
      [login]: tokenReply,
    },
  });
  await page.advance(2_000);
  element('loginRefresh').click();
  await page.advance(0);
  releaseStatus();
  await page.advance(0);
  expect(overlayShown()).toBe(false);
  releaseCode();
  await page.advance(0);
  expect(statusText()).toBe('登录成功！正在进入…');
  expect(codeCells().join('')).toBe('------');
  await page.advance(400_000);
  expect(page.requestsTo(generate)).toHaveLength(2);
  expect(page.requestsTo(status)).toHaveLength(1);
});

describe('profile', () => {
  const stored = { jiv_token: 'tok', jiv_uid: 'u1', jiv_zid: 'z1' };

  it('takes the profile display id on success', async () => {
    await startPage({ storage: stored, responders: { [profile]: () => ({ json: { data: { data: { pemmelId: 42 } } } }) } });
    expect(localStorage.getItem('jiv_zid')).toBe('42');
    expect(element('userTag').textContent).toBe('Pemmel号 42');
  });

  it('changes nothing on 401', async () => {
    await startPage({ storage: stored, responders: { [profile]: () => ({ status: 401, json: { pemmelId: 'x' } }) } });
    expect(localStorage.getItem('jiv_zid')).toBe('z1');
    expect(element('userTag').textContent).toBe('Pemmel号 z1');
  });

  it('changes nothing when the reply comes after logout', async () => {
    let release!: () => void;
    const page = await startPage({
      storage: stored,
      responders: {
        [profile]: () => new Promise((resolve) => (release = () => resolve({ json: { pemmelId: 'late' } }))),
        [generate]: codeReply('1'),
      },
    });
    element('logoutBtn').click();
    release();
    await page.advance(0);
    expect(localStorage.getItem('jiv_zid')).toBeNull();
    expect(overlayShown()).toBe(true);
  });
});

describe('logout and clear-login', () => {
  const stored = { jiv_token: 'tok', jiv_uid: 'u1', jiv_zid: 'z1', jiv_compute_mode: 'local', other: 'x' };

  it.each([
    ['logout', 'logoutBtn', '已退出登录，请重新对码', 300],
    ['clear-login', 'loginClear', '已清除登录信息，请重新对码', 500],
  ])('%s removes exactly the three keys and asks for a new code later', async (_name, buttonId, text, delay) => {
    const page = await startPage({ storage: stored, responders: { [generate]: codeReply('654321') } });
    element(buttonId).click();
    expect(Object.keys(localStorage).sort()).toEqual(['jiv_compute_mode', 'other']);
    expect(overlayShown()).toBe(true);
    expect(element('logoutBtn').style.display).toBe('none');
    expect(statusText()).toBe(text);
    expect(frameSource('frame-ide')).toBeNull();
    await page.advance(delay - 1);
    expect(page.requestsTo(generate)).toHaveLength(0);
    await page.advance(1);
    expect(page.requestsTo(generate)).toHaveLength(1);
    expect(codeCells().join('')).toBe('654321');
  });
});
