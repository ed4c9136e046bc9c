// The page's readers of outside input under generated values: frame messages,
// pairing replies, the credit centre's replies and the update event. Whatever
// arrives, nothing throws, nothing from the data becomes an element, no frame
// of a foreign origin is answered and Object.prototype stays as it was.
import fc from 'fast-check';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { anyJsonText, anyValue, prototypeSnapshot, recordWith } from './hostile_values';
import { loadPageDocument } from './page_document';

vi.mock('../src/bridge', () => ({ invoke_command: vi.fn(() => Promise.resolve(null)) }));
vi.mock('../src/workspace', () => ({ reopenModule: vi.fn() }));

const { invoke_command } = await import('../src/bridge');
const { onFrameMessage, settleDeductConfirm } = await import('../src/frame_messages');
const pairing = await import('../src/pairing_replies');
const credits = await import('../src/credits');
const { onUpdateAvailable } = await import('../src/update_dialog');
const { session } = await import('../src/state');

const frameOrigins = ['https://api.test', 'https://site.test'];
const origins = fc.constantFrom(...frameOrigins, 'https://evil.test', 'https://api.test.evil.test', '', 'null');
const prototypeBefore = prototypeSnapshot();
// Hundreds of generated values per test: more than the default allows on a busy machine.
const manyValues = 60_000;

/** The elements of the document by tag name, to see that none was made. */
function elementCount(): number {
  return document.getElementsByTagName('*').length;
}

beforeEach(() => {
  loadPageDocument();
  vi.mocked(invoke_command).mockClear();
});

afterEach(() => {
  expect(prototypeSnapshot()).toEqual(prototypeBefore);
  expect(({} as Record<string, unknown>).polluted).toBeUndefined();
  vi.unstubAllGlobals();
});

describe('frame messages', () => {
  const kinds = fc.constantFrom('jiv-power-req', 'jiv-open-ebook', 'jiv-open-url', 'jiv-deduct', 'jiv-power', 'x');
  const message = fc.oneof(
    anyValue,
    recordWith({ type: kinds, url: anyValue, module: anyValue, msg: anyValue, amountHint: anyValue, reqId: anyValue }),
  );

  it('answer only the frames, only to their own origin, and make no element', async () => {
    const elements = elementCount();
    await fc.assert(
      fc.asyncProperty(message, origins, async (data, origin) => {
        const source = { postMessage: vi.fn() };
        vi.mocked(invoke_command).mockClear();
        expect(() => onFrameMessage({ data, origin, source } as unknown as MessageEvent)).not.toThrow();
        // A deduction request is answered once the dialog is: answer it now.
        settleDeductConfirm(true);
        await Promise.resolve();
        const isFrame = frameOrigins.includes(origin);
        for (const [, targetOrigin] of source.postMessage.mock.calls) {
          expect(isFrame).toBe(true);
          expect(targetOrigin).toBe(origin);
        }
        for (const [command, args] of vi.mocked(invoke_command).mock.calls) {
          expect(isFrame).toBe(true);
          expect(command).toBe('open_url');
          expect((args as { url: unknown }).url).toMatch(/^https?:\/\//i);
        }
        expect(elementCount()).toBe(elements);
      }),
      { numRuns: 300 },
    );
  }, manyValues);
});

describe('pairing replies', () => {
  const reply = fc.oneof(
    anyValue,
    recordWith({ data: anyValue, code: anyValue, expiresAt: anyValue, status: anyValue, userId: anyValue, token: anyValue }),
  );

  it('read into texts, truth values and a delay within its bounds', () => {
    fc.assert(
      fc.property(reply, fc.double({ noNaN: true, min: 0, max: 4e12 }), (value, nowMs) => {
        const { expiresAt } = pairing.readNewCode(value);
        const delay = pairing.expiryDelayMs(expiresAt, nowMs);
        expect(delay).toBeGreaterThanOrEqual(pairing.minimumExpiryDelayMs);
        expect(delay).toBeLessThanOrEqual(2_147_483_647);
        const status = pairing.readPairingStatus(value);
        expect(typeof status.confirmed).toBe('boolean');
        expect(typeof status.userId).toBe('string');
        const login = pairing.readSessionLogin(value);
        expect(typeof login.token).toBe('string');
        expect(typeof login.displayId).toBe('string');
        expect(typeof pairing.readProfileDisplayId(value)).toBe('string');
      }),
      { numRuns: 500 },
    );
  }, manyValues);
});

describe('credit centre replies', () => {
  const row = fc.oneof(
    anyValue,
    recordWith({
      type: anyValue, module: anyValue, scene: anyValue, description: anyValue, amount: anyValue,
      beans: anyValue, change: anyValue, time: anyValue, createdAt: anyValue, timestamp: anyValue,
    }),
  );
  const reply = fc.oneof(anyValue, recordWith({ data: anyValue, balance: anyValue, message: anyValue }));

  it('read into a balance, rows of texts and a redemption text', () => {
    fc.assert(
      fc.property(reply, row, (value, transaction) => {
        const balance = credits.balanceOf(value);
        expect(['number', 'string', 'undefined']).toContain(typeof balance);
        expect(Array.isArray(credits.transactionRowsOf(value))).toBe(true);
        const cells = credits.transactionCells(transaction);
        for (const text of Object.values(cells)) expect(typeof text).toBe('string');
        expect(cells.amount).toMatch(/^-?\d+(\.\d+)? Ruvo$/);
        const outcome = credits.redemptionOutcome(value);
        expect(typeof outcome.text).toBe('string');
      }),
      { numRuns: 300 },
    );
  }, manyValues);

  it('bodies of any JSON become text in rows the page makes itself', async () => {
    session.token = 'tok';
    session.userId = 'u1';
    await fc.assert(
      fc.asyncProperty(anyJsonText, async (body) => {
        vi.stubGlobal('fetch', async () => new Response(body, { status: 200 }));
        const others = elementCount() - document.getElementById('coinTxList')!.getElementsByTagName('*').length;
        await credits.refreshBalance();
        await credits.loadTransactions();
        const list = document.getElementById('coinTxList')!;
        for (const made of list.getElementsByTagName('*')) {
          expect(made.className).toMatch(/^coin-tx-(row|status|status err|module|desc|amount|time)$/);
        }
        expect(elementCount() - list.getElementsByTagName('*').length).toBe(others);
      }),
      { numRuns: 200 },
    );
  }, manyValues);
});

describe('the update event', () => {
  it('fills the dialog with plain text whatever its payload', () => {
    const elements = elementCount();
    fc.assert(
      fc.property(fc.oneof(anyValue, recordWith({ payload: anyValue, event: anyValue })), (event) => {
        expect(() => onUpdateAvailable(event as never)).not.toThrow();
        expect(document.getElementById('updTitle')!.textContent).toMatch(/^发现新版本/);
        expect(elementCount()).toBe(elements);
      }),
      { numRuns: 300 },
    );
  }, manyValues);
});
