// The stand-in's own routes: pairing and session login (account service), the
// profile and the plan QR images (API host), and the phone page that confirms a
// shown code. The workbench pages of both hosts are listed here and served by
// routes/workbench_protocol.mjs.
import { randomBytes, randomInt } from 'node:crypto';

const codeLifetimeMs = 60_000;
const defaultUserId = 'u-10086';
const defaultPemmelId = '8001';

// A 4×4 green image: enough for an <img> to load.
const qrImage = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAEElEQVR4nGMwWZAFRwzEcQABshPhXYkdbgAAAABJRU5ErkJggg==',
  'base64',
);
const planCredits = new Set(['100', '500', '1000', '5000', '10000']);

export const workbenchPages = {
  api: {
    '/script-ide-pc.html': '画书·TTS',
    '/llm-workbench.html': '渲染·LLM',
    '/image-workbench.html': '生图·ILUS',
    '/music-workbench.html': '背景MUSIC',
    '/ebook-workbench.html': '音频·EBOOK',
  },
  site: {
    '/shouquan/': 'Quillin · 版权获得',
    '/fabu/': 'Quillout · 生成变现',
    '/help.html': '帮助',
  },
};

export function escapeHtml(text) {
  return String(text).replace(/[&<>"']/g, (character) => `&#${character.charCodeAt(0)};`);
}

export function htmlPage(title, body) {
  return {
    type: 'text/html; charset=utf-8',
    body: `<!DOCTYPE html><html lang="zh-CN"><head><meta charset="UTF-8"><title>${escapeHtml(title)}</title></head><body>${body}</body></html>`,
  };
}

/** The value kept in the shared store under `key`, made by `create` on first use (and after a reset). */
export function storedValue(standIn, key, create) {
  if (!standIn.store.has(key)) standIn.store.set(key, create());
  return standIn.store.get(key);
}

const pairingCodes = (standIn) => storedValue(standIn, 'pairing', () => new Map());
const sessions = (standIn) => storedValue(standIn, 'sessions', () => new Map());

function newPairingCode() {
  return String(randomInt(0, 1_000_000)).padStart(6, '0');
}

function confirmCode(standIn, { code, userId = defaultUserId, pemmelId = defaultPemmelId }) {
  const entry = pairingCodes(standIn).get(String(code ?? ''));
  if (!entry) return { status: 404, json: { message: '验证码不存在' } };
  Object.assign(entry, { status: 'confirmed', userId: String(userId), pemmelId: String(pemmelId) });
  return { json: { ok: true } };
}

const phonePage = (standIn) => {
  const pending = [...pairingCodes(standIn).entries()]
    .filter(([, entry]) => entry.status === 'pending')
    .map(([code]) => `<li>${escapeHtml(code)}</li>`)
    .join('');
  return htmlPage(
    '验证码登录',
    `<h1>验证码登录</h1>
<p>Codes waiting: <ul id="pending">${pending}</ul></p>
<label>验证码 <input id="code" inputmode="numeric"></label>
<label>userId <input id="userId" value="${defaultUserId}"></label>
<label>pemmelId <input id="pemmelId" value="${defaultPemmelId}"></label>
<button id="confirm">确认登录</button>
<p id="result"></p>
<script>
document.getElementById('confirm').addEventListener('click', async () => {
  const value = (id) => document.getElementById(id).value.trim();
  const reply = await fetch('/__standin/confirm', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ code: value('code'), userId: value('userId'), pemmelId: value('pemmelId') }),
  });
  document.getElementById('result').textContent = reply.ok ? '已确认' : '验证码不存在';
});
</script>`,
  );
};

export const coreRoutes = [
  {
    service: 'account', method: 'POST', path: '/pets/auth/qr-generate',
    handle: (request, standIn) => {
      const code = newPairingCode();
      const expiresAt = new Date(Date.now() + codeLifetimeMs).toISOString();
      pairingCodes(standIn).set(code, { status: 'pending', expiresAt });
      return { json: { success: true, data: { code, expiresAt } } };
    },
  },
  {
    service: 'account', method: 'GET', path: /^\/pets\/auth\/qr-status\/(.*)$/,
    handle: (request, standIn) => {
      const entry = pairingCodes(standIn).get(decodeURIComponent(request.match[1]));
      if (!entry) return { json: { data: { status: 'expired' } } };
      const data = { status: entry.status };
      if (entry.status === 'confirmed') data.userId = entry.userId;
      return { json: { success: true, data } };
    },
  },
  {
    service: 'account', method: 'POST', path: '/pets/auth/session-login',
    handle: (request, standIn) => {
      const { userId, qrToken, deviceName } = request.json ?? {};
      const entry = pairingCodes(standIn).get(String(qrToken ?? ''));
      if (!entry || entry.status !== 'confirmed' || entry.userId !== userId || deviceName !== 'tarno-tools-PC') {
        return { status: 400, json: { success: false, message: '验证码未确认' } };
      }
      pairingCodes(standIn).delete(String(qrToken));
      const token = 'tok-' + randomBytes(12).toString('hex');
      sessions(standIn).set(token, { userId: entry.userId, pemmelId: entry.pemmelId });
      return { json: { success: true, data: { token, user: { userId: entry.userId, pemmelId: entry.pemmelId } } } };
    },
  },
  {
    service: 'account', method: 'POST', path: '/__standin/confirm',
    handle: (request, standIn) => confirmCode(standIn, request.json ?? {}),
  },
  { service: 'account', method: 'GET', path: '/phone', handle: (request, standIn) => phonePage(standIn) },
  {
    service: 'api', method: 'GET', path: '/auth/me',
    handle: (request, standIn) => {
      const token = /^Bearer (.+)$/.exec(request.headers.authorization ?? '')?.[1];
      const user = token && sessions(standIn).get(token);
      if (!user) return { status: 401, json: { message: 'unauthorized' } };
      return { json: { success: true, data: { userId: user.userId, pemmelId: user.pemmelId } } };
    },
  },
  {
    service: 'api', method: 'GET', path: /^\/card-qr\/qr-(\d+)\.png$/,
    handle: (request) => (planCredits.has(request.match[1]) ? { type: 'image/png', body: qrImage } : undefined),
  },
];
