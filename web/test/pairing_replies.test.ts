import { describe, expect, it } from 'vitest';
import {
  expiryDelayMs,
  readNewCode,
  readPairingStatus,
  readProfileDisplayId,
  readSessionLogin,
} from '../src/pairing_replies';

describe('new-code reply', () => {
  it.each([
    ['data.data.code', { data: { data: { code: '111111' } } }, '111111'],
    ['data.code', { data: { code: '222222' } }, '222222'],
    ['top-level code', { code: 333333 }, 333333],
    ['data.data before data', { data: { code: '2', data: { code: '1' } } }, '1'],
    ['empty data.data.code falls back to data.code', { data: { code: '5', data: { code: '' } } }, '5'],
    ['data 0 falls back to the reply', { data: 0, code: '7' }, '7'],
    ['nowhere', { data: { other: 1 } }, undefined],
    ['code 0 does not count', { code: 0 }, undefined],
    ['null reply', null, undefined],
    ['a text reply', 'code', undefined],
  ])('%s', (_name, reply, code) => {
    expect(readNewCode(reply).code).toBe(code);
  });

  it('reads the expiry from the same levels', () => {
    expect(readNewCode({ data: { data: { code: '1', expiresAt: 'a' }, expiresAt: 'b' } }).expiresAt).toBe('a');
    expect(readNewCode({ data: { data: { code: '1' }, expiresAt: 'b' } }).expiresAt).toBe('b');
  });
});

describe('expiry delay', () => {
  const now = Date.UTC(2026, 0, 1, 12, 0, 0);
  it.each([
    ['10 minutes ahead', new Date(now + 600_000).toISOString(), 600_000],
    ['already past', new Date(now - 5_000).toISOString(), 60_000],
    ['30 seconds ahead', new Date(now + 30_000).toISOString(), 60_000],
    ['none', undefined, 300_000],
    ['empty text', '', 300_000],
    ['not a date', 'soon', 60_000],
    ['a record with no text form, as JSON can give', JSON.parse('{"toString": 1}'), 60_000],
    ['milliseconds number', now + 120_000, 120_000],
    ['a year ahead waits the longest timer delay', new Date(now + 365 * 86_400_000).toISOString(), 2_147_483_647],
  ])('%s', (_name, expiresAt, delay) => {
    expect(expiryDelayMs(expiresAt, now)).toBe(delay);
  });
});

describe('status reply', () => {
  it.each([
    ['confirmed in data.data', { data: { data: { status: 'confirmed', userId: 'u1' } } }, true, 'u1'],
    ['confirmed in data', { data: { status: 'confirmed', userId: 7 } }, true, '7'],
    ['confirmed at top level', { status: 'confirmed' }, true, ''],
    ['letter case differs', { data: { status: 'Confirmed', userId: 'u1' } }, false, 'u1'],
    ['pending', { data: { status: 'pending' } }, false, ''],
    ['userId 0 does not count', { status: 'confirmed', userId: 0 }, true, ''],
    ['a number reply', 42, false, ''],
  ])('%s', (_name, reply, confirmed, userId) => {
    expect(readPairingStatus(reply)).toEqual({ confirmed, userId });
  });
});

describe('session-login reply', () => {
  it.each([
    ['data.token', { data: { token: 'a' } }, 'a'],
    ['only data.data.token', { data: { data: { token: 'b' } } }, 'b'],
    ['top-level token', { token: 'c' }, 'c'],
    ['data.token wins', { token: 'c', data: { token: 'a', data: { token: 'b' } } }, 'a'],
    ['data.data.token before top level', { token: 'c', data: { data: { token: 'b' } } }, 'b'],
    ['empty token', { data: { token: '' } }, ''],
    ['no token', { data: {} }, ''],
  ])('token at %s', (_name, reply, token) => {
    expect(readSessionLogin(reply).token).toBe(token);
  });

  it.each([
    ['top-level user first', { user: { pemmelId: 'top' }, data: { user: { pemmelId: 'data' } } }, 'top'],
    ['data.user', { data: { user: { pemmelId: 'data' }, data: { user: { pemmelId: 'deep' } } } }, 'data'],
    ['data.data.user', { data: { data: { user: { pemmelId: 'deep' } } } }, 'deep'],
    ['pemmelId absent', { user: { name: 'x' } }, ''],
    ['pemmelId empty', { user: { pemmelId: '' } }, ''],
    ['pemmelId null', { user: { pemmelId: null } }, ''],
    ['pemmelId 0 counts', { user: { pemmelId: 0 } }, '0'],
    ['no user', {}, ''],
  ])('display id: %s', (_name, reply, displayId) => {
    expect(readSessionLogin(reply).displayId).toBe(displayId);
  });
});

describe('profile reply', () => {
  it.each([
    ['data.data', { data: { data: { pemmelId: 'p1' }, pemmelId: 'p2' } }, 'p1'],
    ['data', { data: { pemmelId: 'p2' } }, 'p2'],
    ['top level', { pemmelId: 'p3' }, 'p3'],
    ['none', { data: { data: {} } }, ''],
  ])('%s', (_name, reply, displayId) => {
    expect(readProfileDisplayId(reply)).toBe(displayId);
  });
});
