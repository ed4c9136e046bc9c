import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { element, loadPageDocument } from './page_document';

vi.mock('../src/bridge', () => ({ invoke_command: vi.fn(() => Promise.resolve(null)) }));
vi.mock('../src/workspace', () => ({ reopenModule: vi.fn() }));

const { invoke_command } = await import('../src/bridge');
const { reopenModule } = await import('../src/workspace');
const { setComputeMode } = await import('../src/compute_mode');
const frameMessages = await import('../src/frame_messages');
const { onFrameMessage, bindDeductDialog, settleDeductConfirm } = frameMessages;

const apiOrigin = 'https://api.test';
const siteOrigin = 'https://site.test';

interface FakeSender {
  postMessage: ReturnType<typeof vi.fn>;
}

function sender(): FakeSender {
  return { postMessage: vi.fn() };
}

function receive(data: unknown, source: FakeSender | null = sender(), origin = apiOrigin): FakeSender | null {
  onFrameMessage({ data, origin, source } as unknown as MessageEvent);
  return source;
}

beforeEach(() => {
  loadPageDocument();
  localStorage.clear();
  settleDeductConfirm(false);
  setComputeMode('cloud');
  vi.mocked(invoke_command).mockClear();
  vi.mocked(reopenModule).mockClear();
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe('messages that are ignored', () => {
  const hostile = { type: 'jiv-deduct', toString: 'not callable', module: { toString: 1 }, msg: 'x'.repeat(100_000) };
  it.each([
    ['a known kind from a foreign origin', { type: 'jiv-power-req' }, 'https://evil.test'],
    ['a known kind from the local page origin', { type: 'jiv-open-url', url: 'https://a.test' }, 'null'],
    ['a text', 'jiv-power-req', apiOrigin],
    ['a number', 42, apiOrigin],
    ['no data', null, apiOrigin],
    ['an empty text', '', apiOrigin],
    ['an unknown type', { type: 'jiv-nothing' }, apiOrigin],
    ['a shell-to-frame kind', { type: 'jiv-power', mode: 'local' }, apiOrigin],
    ['a type that is no text', { type: ['jiv-power-req'] }, apiOrigin],
  ])('%s', (_name, data, origin) => {
    const source = receive(data, sender(), origin)!;
    expect(source.postMessage).not.toHaveBeenCalled();
    expect(invoke_command).not.toHaveBeenCalled();
    expect(reopenModule).not.toHaveBeenCalled();
    expect(element('deductModal').style.display).toBe('none');
  });

  it('hostile fields never throw and never become markup', () => {
    expect(() => receive(hostile)).not.toThrow();
    expect(element('deductTitle').textContent).toBe('扣费确认 - 生成');
    expect(element('deductMsg').textContent).toHaveLength(100_000);
    expect(() => receive({ type: 'jiv-power-req' }, null)).not.toThrow();
    const broken = { postMessage: vi.fn(() => { throw new Error('gone'); }) };
    expect(() => receive({ type: 'jiv-power-req' }, broken)).not.toThrow();
  });
});

describe('messages of any shape', () => {
  const kinds = ['jiv-power-req', 'jiv-open-ebook', 'jiv-open-url', 'jiv-deduct', 'jiv-power', undefined];
  const oddValues: unknown[] = [
    undefined, null, 0, -1, NaN, true, '', ' ', '<script>alert(1)</script>', 'x'.repeat(1 << 20),
    [], [1, [2, [3]]], {}, { toString: 'not callable', valueOf: 5 }, { type: { type: 'jiv-deduct' } },
    new Date(0), new Map([[1, 2]]), new Uint8Array(4), BigInt(7),
  ];

  it('never throw and never put markup into the page', async () => {
    bindDeductDialog();
    for (const type of kinds) {
      for (const value of oddValues) {
        const data = { type, url: value, module: value, msg: value, amountHint: value, reqId: value };
        for (const origin of [apiOrigin, siteOrigin, 'https://evil.test', '', 'null']) {
          expect(() => receive(data, sender(), origin)).not.toThrow();
        }
        expect(() => receive(value)).not.toThrow();
      }
    }
    await Promise.resolve();
    expect(document.body.querySelector('script')).toBeNull();
    expect(invoke_command).not.toHaveBeenCalled();
    settleDeductConfirm(true);
  });
});

describe('jiv-power-req', () => {
  it('answers each sender with the mode current at that moment, to its own origin', () => {
    const first = receive({ type: 'jiv-power-req' })!;
    setComputeMode('local');
    const second = receive({ type: 'jiv-power-req' }, sender(), siteOrigin)!;
    const third = receive({ type: 'jiv-power-req' })!;
    expect(first.postMessage.mock.calls).toEqual([[{ type: 'jiv-power', mode: 'cloud' }, apiOrigin]]);
    expect(second.postMessage.mock.calls).toEqual([[{ type: 'jiv-power', mode: 'local' }, siteOrigin]]);
    expect(third.postMessage.mock.calls).toEqual([[{ type: 'jiv-power', mode: 'local' }, apiOrigin]]);
  });
});

describe('jiv-open-url', () => {
  it.each([
    ['https://example.test/a?b=c', true],
    ['HTTPS://EXAMPLE.TEST/', true],
    ['Http://example.test', true],
    [' https://example.test', false],
    ['mailto:someone@example.test', false],
    ['ftp://example.test/file', false],
    ['javascript:alert(1)', false],
    ['https:/example.test', false],
    ['', false],
    [undefined, false],
    [['https://example.test'], false],
  ])('%j invokes open_url: %s', (url, invoked) => {
    receive({ type: 'jiv-open-url', url });
    expect(vi.mocked(invoke_command).mock.calls).toEqual(invoked ? [['open_url', { url }]] : []);
  });

  it('ignores a refusal of the shell', async () => {
    vi.mocked(invoke_command).mockRejectedValueOnce('不支持的链接');
    receive({ type: 'jiv-open-url', url: 'HTTPS://example.test' });
    await Promise.resolve();
    expect(element('deductModal').style.display).toBe('none');
  });
});

it('jiv-open-ebook reopens and activates the ebook module', () => {
  receive({ type: 'jiv-open-ebook', extra: 1 });
  expect(reopenModule).toHaveBeenCalledWith('ebook');
});

describe('deduction', () => {
  beforeEach(() => bindDeductDialog());

  it('without fields: default title and message, no amount line', () => {
    receive({ type: 'jiv-deduct' });
    expect(element('deductModal').style.display).toBe('flex');
    expect(element('deductTitle').textContent).toBe('扣费确认 - 生成');
    expect(element('deductMsg').textContent).toBe('本次操作将按当前算力扣除Ruvo，是否继续？');
    expect(element('deductAmount').style.display).toBe('none');
  });

  it('with fields: texts stand as they came, markup as text', () => {
    receive({ type: 'jiv-deduct', module: 'TTS', msg: '<b>合成</b> 1200 字', amountHint: '约 5 Ruvo <img src=x>' });
    expect(element('deductTitle').textContent).toBe('扣费确认 - TTS');
    expect(element('deductMsg').textContent).toBe('<b>合成</b> 1200 字');
    expect(element('deductAmount').textContent).toBe('约 5 Ruvo <img src=x>');
    expect(element('deductAmount').style.display).toBe('block');
    expect(element('deductModal').querySelector('b, img')).toBeNull();
  });

  it('a second request replaces the first, whose sender is never answered', async () => {
    const first = receive({ type: 'jiv-deduct', module: 'A', reqId: 'a-1' })!;
    const second = receive({ type: 'jiv-deduct', module: 'B', reqId: { n: 2 } }, sender(), siteOrigin)!;
    expect(element('deductTitle').textContent).toBe('扣费确认 - B');
    element('deductOk').click();
    await Promise.resolve();
    expect(element('deductModal').style.display).toBe('none');
    expect(second.postMessage.mock.calls).toEqual([[{ type: 'jiv-deduct-result', ok: true, reqId: { n: 2 } }, siteOrigin]]);
    element('deductCancel').click();
    await Promise.resolve();
    expect(first.postMessage).not.toHaveBeenCalled();
  });

  it.each([
    ['deductClose', false],
    ['deductCancel', false],
    ['deductOk', true],
  ])('%s answers %s; a request without reqId gets one with no value', async (button, ok) => {
    const source = receive({ type: 'jiv-deduct' })!;
    element(button).click();
    await Promise.resolve();
    const [[answer]] = source.postMessage.mock.calls;
    expect(answer).toEqual({ type: 'jiv-deduct-result', ok, reqId: undefined });
    expect(Object.keys(answer)).toContain('reqId');
  });
});
