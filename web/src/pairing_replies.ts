// How the pairing and profile replies are read. Every place is tried in a fixed
// order; see reply.ts for what counts.
import { counts, fieldOf, firstCounting, pathOf } from './reply';
import { textOf } from './plain_text';

export const minimumExpiryDelayMs = 60_000;
export const defaultExpiryDelayMs = 300_000;
// Browsers run a timer with a longer delay at once; a far expiry waits this long.
const longestTimerDelayMs = 2_147_483_647;

export interface NewCode {
  /** The code exactly as the reply gave it (a text or a number). */
  code: unknown;
  expiresAt: unknown;
}

/** The code and its expiry of a new-code reply; code is undefined when there is none. */
export function readNewCode(reply: unknown): NewCode {
  const level1 = firstCounting(fieldOf(reply, 'data')) ?? reply;
  const level2 = firstCounting(fieldOf(level1, 'data')) ?? level1;
  return {
    code: firstCounting(fieldOf(level2, 'code'), fieldOf(level1, 'code')),
    expiresAt: firstCounting(fieldOf(level2, 'expiresAt'), fieldOf(level1, 'expiresAt')),
  };
}

/** The expiry as a time; NaN when it does not read as a date, also when reading it throws. */
function expiryTimeMs(expiresAt: unknown): number {
  try {
    return new Date(expiresAt as string | number).getTime();
  } catch {
    // A record such as {"toString": 1} has no text form to read.
    return Number.NaN;
  }
}

/** How long a shown code lives: until its expiry but at least a minute; five minutes without one. */
export function expiryDelayMs(expiresAt: unknown, nowMs: number): number {
  if (!counts(expiresAt)) return defaultExpiryDelayMs;
  const expiryMs = expiryTimeMs(expiresAt);
  if (Number.isNaN(expiryMs)) return minimumExpiryDelayMs;
  return Math.min(longestTimerDelayMs, Math.max(minimumExpiryDelayMs, expiryMs - nowMs));
}

export interface PairingStatus {
  confirmed: boolean;
  userId: string;
}

export function readPairingStatus(reply: unknown): PairingStatus {
  const record = firstCounting(pathOf(reply, 'data', 'data'), fieldOf(reply, 'data')) ?? reply;
  const userId = fieldOf(record, 'userId');
  return {
    confirmed: fieldOf(record, 'status') === 'confirmed',
    userId: counts(userId) ? textOf(userId) : '',
  };
}

/** The display id of a user or profile record: `pemmelId` unless absent, null or empty text (0 counts). */
export function displayIdOf(record: unknown): string {
  const pemmelId = fieldOf(record, 'pemmelId');
  if (pemmelId === undefined || pemmelId === null || pemmelId === '') return '';
  return textOf(pemmelId);
}

export interface SessionLogin {
  token: string;
  displayId: string;
}

export function readSessionLogin(reply: unknown): SessionLogin {
  const token = firstCounting(pathOf(reply, 'data', 'token'), pathOf(reply, 'data', 'data', 'token'), fieldOf(reply, 'token'));
  const user = firstCounting(fieldOf(reply, 'user'), pathOf(reply, 'data', 'user'), pathOf(reply, 'data', 'data', 'user'));
  return { token: textOf(token), displayId: displayIdOf(user) };
}

export function readProfileDisplayId(reply: unknown): string {
  const record = firstCounting(pathOf(reply, 'data', 'data'), fieldOf(reply, 'data')) ?? reply;
  return displayIdOf(record);
}
