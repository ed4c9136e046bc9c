// Pairing the desktop with the user's account by a six-digit code confirmed in
// the phone app, and the stored session that a login leaves behind.
import { accountOrigin, apiOrigin } from './build_settings';
import {
  expiryDelayMs,
  readNewCode,
  readPairingStatus,
  readProfileDisplayId,
  readSessionLogin,
} from './pairing_replies';
import { setDisplay, setText } from './elements';
import { textOf } from './plain_text';
import { byId, session, storageKeys } from './state';
import { readStored, removeStored, writeStored } from './storage';
import { enterWorkspace, resetWorkspace } from './workspace';

const pairingBase = accountOrigin + '/pets/auth';
const profileAddress = apiOrigin + '/auth/me';
const deviceName = 'tarno-tools-PC';
const pollIntervalMs = 2_000;
const nextAttemptAfterExpiryMs = 600;
const nextAttemptAfterLogoutMs = 300;
const nextAttemptAfterClearMs = 500;
const codeLength = 6;

export const loginTexts = {
  starting: '生成验证码中…',
  codeShown: '请在手机端确认 · 有效期1分钟',
  noCode: '网络错误，点刷新重试',
  expired: '验证码已过期，自动刷新…',
  confirmed: '登录成功！正在进入…',
  noToken: '登录令牌获取失败，点刷新重试',
  loginFailed: '登录失败，点刷新重试',
  loggedOut: '已退出登录，请重新对码',
  cleared: '已清除登录信息，请重新对码',
} as const;

let pollTimer: number | undefined;
let expiryTimer: number | undefined;
let nextAttemptTimer: number | undefined;
// Moved on by a confirmation and by a login: a new-code request of an attempt
// started before either is dropped when it answers, so no code and no timer
// of it appears behind the workspace.
let pairingGeneration = 0;

/** Reads the three stored values into the session; absent keys give empty texts. */
export function loadStoredSession(): void {
  session.token = readStored(storageKeys.token);
  session.userId = readStored(storageKeys.userId);
  session.displayId = readStored(storageKeys.displayId);
}

/** Writes the three keys together, in the order token, user id, display id. */
function storeSession(): void {
  writeStored(storageKeys.token, session.token);
  writeStored(storageKeys.userId, session.userId);
  writeStored(storageKeys.displayId, session.displayId);
}

function forgetSession(): void {
  removeStored(storageKeys.token);
  removeStored(storageKeys.userId);
  removeStored(storageKeys.displayId);
  session.token = '';
  session.userId = '';
  session.displayId = '';
}

export function hasStoredSession(): boolean {
  return session.token !== '' || session.userId !== '' || session.displayId !== '';
}

export function setLoginStatus(text: string): void {
  setText('loginStatus', text);
}

/** Six cells: the code's characters, "-" where it has none; characters after the sixth are dropped. */
export function renderLoginCode(code: unknown): void {
  const container = byId('loginCodeDisplay');
  if (!container) return;
  const characters: string[] = [];
  for (const character of textOf(code)) {
    if (characters.length === codeLength) break;
    characters.push(character);
  }
  const cells: HTMLElement[] = [];
  for (let index = 0; index < codeLength; index++) {
    const cell = document.createElement('span');
    cell.className = 'login-digit';
    cell.textContent = characters[index] ?? '-';
    cells.push(cell);
  }
  container.replaceChildren(...cells);
}

export function stopPairingTimers(): void {
  window.clearInterval(pollTimer);
  window.clearTimeout(expiryTimer);
  window.clearTimeout(nextAttemptTimer);
  pollTimer = expiryTimer = nextAttemptTimer = undefined;
}

function armNextAttempt(delayMs: number): void {
  window.clearTimeout(nextAttemptTimer);
  nextAttemptTimer = window.setTimeout(() => {
    nextAttemptTimer = undefined;
    void startPairing();
  }, delayMs);
}

/** POSTs or GETs and reads the body as JSON; rejects on a network failure or a body that is no JSON. */
async function requestJson(address: string, init: RequestInit): Promise<{ ok: boolean; body: unknown }> {
  const response = await fetch(address, init);
  return { ok: response.ok, body: await response.json() };
}

export async function startPairing(): Promise<void> {
  stopPairingTimers();
  setLoginStatus(loginTexts.starting);
  renderLoginCode('');
  const generation = pairingGeneration;
  let reply: unknown;
  try {
    reply = (await requestJson(pairingBase + '/qr-generate', { method: 'POST' })).body;
  } catch {
    reply = undefined;
  }
  if (generation !== pairingGeneration) return;
  const { code, expiresAt } = readNewCode(reply);
  if (code === undefined) {
    setLoginStatus(loginTexts.noCode);
    renderLoginCode('');
    return;
  }
  renderLoginCode(code);
  setLoginStatus(loginTexts.codeShown);
  const delayMs = expiryDelayMs(expiresAt, Date.now());
  stopPairingTimers();
  expiryTimer = window.setTimeout(() => {
    expiryTimer = undefined;
    setLoginStatus(loginTexts.expired);
    armNextAttempt(nextAttemptAfterExpiryMs);
  }, delayMs);
  pollTimer = window.setInterval(() => void pollPairingStatus(code), pollIntervalMs);
}

export async function pollPairingStatus(code: unknown): Promise<void> {
  let status;
  try {
    // The code goes into the path as the service gave it.
    status = readPairingStatus((await requestJson(pairingBase + '/qr-status/' + textOf(code), { method: 'GET' })).body);
  } catch {
    return;
  }
  if (!status.confirmed) return;
  stopPairingTimers();
  pairingGeneration++;
  setLoginStatus(loginTexts.confirmed);
  let login;
  try {
    const reply = await requestJson(pairingBase + '/session-login', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ userId: status.userId, qrToken: code, deviceName }),
    });
    login = readSessionLogin(reply.body);
  } catch {
    setLoginStatus(loginTexts.loginFailed);
    return;
  }
  if (login.token === '') {
    setLoginStatus(loginTexts.noToken);
    return;
  }
  // A new attempt armed meanwhile (clear-login, logout) must not pair again behind the workspace.
  stopPairingTimers();
  pairingGeneration++;
  session.token = login.token;
  session.userId = status.userId;
  session.displayId = login.displayId || status.userId;
  storeSession();
  setLoggedIn(true);
  void refreshProfile();
  enterWorkspace();
}

/** Shows the overlay while logged out; shows the account controls while logged in. */
export function setLoggedIn(loggedIn: boolean): void {
  byId('loginOverlay')?.classList.toggle('show', !loggedIn);
  if (!loggedIn) {
    setDisplay('logoutBtn', 'none');
    return;
  }
  setText('userTag', 'Pemmel号 ' + (session.displayId || session.userId || ''));
  setDisplay('userTag', '');
  setDisplay('logoutBtn', '');
}

/** Takes the profile's display id; a failure or a reply after the session changed changes nothing. */
export async function refreshProfile(): Promise<void> {
  const token = session.token;
  if (token === '') return;
  let displayId: string;
  try {
    const reply = await requestJson(profileAddress, { method: 'GET', headers: { Authorization: 'Bearer ' + token } });
    if (!reply.ok) return;
    displayId = readProfileDisplayId(reply.body);
  } catch {
    return;
  }
  if (displayId === '' || session.token !== token) return;
  session.displayId = displayId;
  storeSession();
  setLoggedIn(true);
}

function endSession(statusText: string, nextAttemptDelayMs: number): void {
  forgetSession();
  resetWorkspace();
  setLoggedIn(false);
  setLoginStatus(statusText);
  armNextAttempt(nextAttemptDelayMs);
}

export function logout(): void {
  endSession(loginTexts.loggedOut, nextAttemptAfterLogoutMs);
}

export function clearLogin(): void {
  endSession(loginTexts.cleared, nextAttemptAfterClearMs);
}

export function bindLoginButtons(): void {
  byId('logoutBtn')?.addEventListener('click', logout);
  byId('loginRefresh')?.addEventListener('click', () => void startPairing());
  byId('loginClear')?.addEventListener('click', clearLogin);
}
