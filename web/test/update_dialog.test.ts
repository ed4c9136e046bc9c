import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { element, loadPageDocument } from './page_document';

vi.mock('../src/bridge', () => ({ invoke_command: vi.fn() }));

const { invoke_command } = await import('../src/bridge');
const { bindUpdateDialog, onUpdateAvailable } = await import('../src/update_dialog');

const invoke = vi.mocked(invoke_command);

function dialog() {
  const state = element('updState');
  return {
    shown: element('updModal').style.display === 'flex',
    title: element('updTitle').textContent,
    version: element('updVer').textContent,
    state: state.style.display === 'none' ? null : state.textContent,
    error: state.classList.contains('err'),
    buttons: element('updBtns').style.display !== 'none',
  };
}

/** A confirmation whose answer the test gives later. */
function pendingConfirmation() {
  let settle: { resolve: (value: unknown) => void; reject: (error: unknown) => void } = { resolve() {}, reject() {} };
  invoke.mockReturnValueOnce(new Promise((resolve, reject) => (settle = { resolve, reject })));
  return settle;
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  loadPageDocument();
  bindUpdateDialog();
  invoke.mockReset();
});

afterEach(() => vi.useRealTimers());

describe('the event', () => {
  it.each([
    ['3.4.0', { title: '发现新版本 v3.4.0', version: '最新版本号：3.4.0' }],
    ['', { title: '发现新版本', version: '正在检查更新…' }],
    [undefined, { title: '发现新版本', version: '正在检查更新…' }],
    ['<b>9</b>', { title: '发现新版本 v<b>9</b>', version: '最新版本号：<b>9</b>' }],
  ])('payload %j', (payload, texts) => {
    onUpdateAvailable({ payload });
    expect(dialog()).toEqual({ shown: true, ...texts, state: null, error: false, buttons: true });
    expect(element('updModal').querySelector('b')).toBeNull();
  });

  it.each(['updLater', 'updClose'])('%s hides without invoking', (id) => {
    onUpdateAvailable({ payload: '3.4.0' });
    element(id).click();
    expect(dialog().shown).toBe(false);
    expect(invoke).not.toHaveBeenCalled();
  });

  it('a second event replaces the handlers instead of adding to them', () => {
    onUpdateAvailable({ payload: '3.4.0' });
    onUpdateAvailable({ payload: '3.4.1' });
    pendingConfirmation();
    element('updGo').click();
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(invoke).toHaveBeenCalledWith('confirm_update');
  });
});

describe('the confirmation', () => {
  beforeEach(() => onUpdateAvailable({ payload: '3.4.0' }));

  it('shows progress, then the downloaded state, and hides 1,600 ms later', async () => {
    vi.useFakeTimers();
    const confirmation = pendingConfirmation();
    element('updGo').click();
    expect(dialog()).toMatchObject({ state: '⏳ 正在下载升级包，请稍候…', error: false, buttons: false });
    confirmation.resolve('3.4.0');
    await vi.advanceTimersByTimeAsync(0);
    expect(dialog()).toMatchObject({ shown: true, state: '✅ 升级包已下载完成，应用将自动重启完成升级。', buttons: false });
    await vi.advanceTimersByTimeAsync(1599);
    expect(dialog().shown).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(dialog().shown).toBe(false);
  });

  it('a failure shows the red state with the error text and brings the buttons back; a retry starts afresh', async () => {
    pendingConfirmation().reject('error sending request for url (https://updates.test/x.json)');
    element('updGo').click();
    await flush();
    expect(dialog()).toMatchObject({
      shown: true,
      state: '⚠️ 下载升级失败：error sending request for url (https://updates.test/x.json)',
      error: true,
      buttons: true,
    });
    pendingConfirmation();
    element('updGo').click();
    expect(dialog()).toMatchObject({ state: '⏳ 正在下载升级包，请稍候…', error: false, buttons: false });
  });

  it.each([[''], [null]])('an answer of %j (no newer release any more) never claims a download', async (answer) => {
    vi.useFakeTimers();
    pendingConfirmation().resolve(answer);
    element('updGo').click();
    await vi.advanceTimersByTimeAsync(5000);
    expect(dialog()).toEqual({
      shown: true,
      title: '发现新版本 v3.4.0',
      version: '最新版本号：3.4.0',
      state: 'ℹ️ 当前已是最新版本，无需升级。',
      error: false,
      buttons: true,
    });
  });

  it('closing during the download leaves the failure text in the hidden dialog', async () => {
    const confirmation = pendingConfirmation();
    element('updGo').click();
    element('updClose').click();
    confirmation.reject(new Error('signature mismatch'));
    await flush();
    expect(dialog()).toMatchObject({ shown: false, state: '⚠️ 下载升级失败：signature mismatch', error: true });
  });
});
