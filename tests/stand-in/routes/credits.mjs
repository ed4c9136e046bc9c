// The stand-in's credit services: balance and transactions (account service)
// and card-code redemption (API host), in the reply shapes the page reads.
// Default replies keep a small per-user ledger so a person can walk the
// credit centre; tests script any other shape through /__standin/script, or
// set a user's ledger with
//   POST /__standin/credits { userId, balance?, transactions?, codes? }   (account service)
// where `codes` maps card codes to the credits they add.
import { storedValue } from '../core_routes.mjs';

const startingBalance = 100;
const defaultCodes = { 'DEMO-100': 100, 'DEMO-500': 500 };

const ledgers = (standIn) => storedValue(standIn, 'credits', () => new Map());
const cardCodes = (standIn) => storedValue(standIn, 'cardCodes', () => new Map(Object.entries(defaultCodes)));

/** A user's balance and transactions, newest first. */
function ledgerOf(standIn, userId) {
  const all = ledgers(standIn);
  if (!all.has(userId)) {
    all.set(userId, {
      balance: startingBalance,
      transactions: [
        { type: 'recharge', amount: startingBalance, description: '新用户赠送', createdAt: new Date().toISOString() },
      ],
    });
  }
  return all.get(userId);
}

/** The caller of an account request: the user id, when a bearer token comes with it. */
function accountCaller(request) {
  const userId = request.headers['x-user-id'] ?? '';
  const hasToken = /^Bearer .+$/.test(request.headers.authorization ?? '');
  return hasToken && userId ? userId : undefined;
}

const unauthorised = { status: 401, json: { success: false, message: 'unauthorized' } };

export const routes = [
  {
    service: 'account', method: 'GET', path: '/pets/account/balance',
    handle: (request, standIn) => {
      const userId = accountCaller(request);
      if (!userId) return unauthorised;
      return { json: { success: true, data: { balance: ledgerOf(standIn, userId).balance } } };
    },
  },
  {
    service: 'account', method: 'GET', path: '/pets/account/transactions',
    handle: (request, standIn) => {
      const userId = accountCaller(request);
      if (!userId) return unauthorised;
      return { json: { success: true, data: { data: ledgerOf(standIn, userId).transactions } } };
    },
  },
  {
    service: 'api', method: 'POST', path: '/admin/card/redeem',
    handle: (request, standIn) => {
      const { code, userId } = request.json ?? {};
      if (typeof code !== 'string' || code === '' || typeof userId !== 'string' || userId === '') {
        return { status: 400, json: { success: false, message: '参数错误' } };
      }
      const credits = cardCodes(standIn).get(code);
      if (credits === undefined) return { json: { success: false, message: '卡密无效或已使用' } };
      cardCodes(standIn).delete(code);
      const ledger = ledgerOf(standIn, userId);
      ledger.balance += credits;
      ledger.transactions.unshift({ type: 'recharge', amount: credits, description: '卡密兑换 ' + code, createdAt: new Date().toISOString() });
      return { json: { success: true, data: { balance: ledger.balance, credits } } };
    },
  },
  {
    service: 'account', method: 'POST', path: '/__standin/credits',
    handle: (request, standIn) => {
      const { userId, balance, transactions, codes } = request.json ?? {};
      if (typeof userId !== 'string') return { status: 400, json: { message: 'userId is required' } };
      const ledger = ledgerOf(standIn, userId);
      if (balance !== undefined) ledger.balance = balance;
      if (Array.isArray(transactions)) ledger.transactions = transactions;
      for (const [code, credits] of Object.entries(codes ?? {})) cardCodes(standIn).set(code, Number(credits));
      return { json: { ok: true } };
    },
  },
];
