// The credit centre: balance, purchase plans, card-code redemption and recent
// transactions. Server replies are read leniently, each value from a fixed
// order of places; every outside text goes into the page as plain text.
import { accountOrigin, apiOrigin } from './build_settings';
import { setComputeMode, syncComputeButtons } from './compute_mode';
import { ownValue, textOf } from './plain_text';
import { fieldOf as field } from './reply';
import { setDisplay, setText } from './elements';
import { byId, session } from './state';

export interface CreditPlan {
  /** Shown after "¥". */
  price: string;
  credits: number;
}

export const creditPlans: readonly CreditPlan[] = [
  { price: '9.9', credits: 100 },
  { price: '49', credits: 500 },
  { price: '99', credits: 1000 },
  { price: '499', credits: 5000 },
  { price: '999', credits: 10000 },
];

export const txTypeLabels: Readonly<Record<string, string>> = {
  recharge: '充值',
  consume: '消费',
  refund: '退还',
  income: '收入',
  deduct: '扣费',
};

const shownTransactions = 30;

function isGiven(value: unknown): boolean {
  return value !== undefined && value !== null;
}

function accountHeaders(): Record<string, string> {
  return { 'x-user-id': session.userId, Authorization: 'Bearer ' + session.token };
}

export function planQrAddress(plan: CreditPlan): string {
  return apiOrigin + '/card-qr/qr-' + plan.credits + '.png';
}

/**
 * The balance in a balance reply, or undefined. The value place is `data.data`
 * when set, else a truthy `data`, else the reply; the balance is that place when
 * it is a number, else its `balance`, else its `coinBalance`, else a numeric
 * `data.balance`. Only numbers and texts count as a balance.
 */
export function balanceOf(reply: unknown): number | string | undefined {
  const data = field(reply, 'data');
  const inner = field(data, 'data');
  const place = data && isGiven(inner) ? inner : data ? data : reply;
  const candidates = typeof place === 'number' ? [place] : [field(place, 'balance'), field(place, 'coinBalance')];
  const found = candidates.find(isGiven);
  if (typeof found === 'number' || typeof found === 'string') return found;
  const fallback = field(data, 'balance');
  return typeof fallback === 'number' ? fallback : undefined;
}

/** The transaction rows of a reply: `data.data` when it is a list, else none. */
export function transactionRowsOf(reply: unknown): unknown[] {
  const rows = field(field(reply, 'data'), 'data');
  return Array.isArray(rows) ? rows : [];
}

/** A number read from a number or a numeric text; NaN for anything else. */
function numberOf(value: unknown): number {
  if (typeof value === 'number') return value;
  if (typeof value === 'string' && value.trim() !== '') return Number(value);
  return Number.NaN;
}

/** The shortest plain decimal form, without the exponent notation String() uses for very large or small numbers. */
function plainDecimal(value: number): string {
  const text = String(value);
  if (!/e/i.test(text)) return text;
  return value.toLocaleString('en-US', { useGrouping: false, maximumFractionDigits: 20 });
}

export interface TransactionCells {
  module: string;
  description: string;
  tooltip: string;
  amount: string;
  time: string;
}

/** The four cells of one transaction row as the list shows them. */
export function transactionCells(row: unknown): TransactionCells {
  const type = textOf(field(row, 'type'));
  const module =
    textOf(field(row, 'module')) || textOf(field(row, 'scene')) || ownValue(txTypeLabels, type) || type || '扣费';

  const description = textOf(field(row, 'description'));

  const rawAmount = field(row, 'amount') ?? field(row, 'beans') ?? '';
  const amount = numberOf(rawAmount);
  const magnitude = Number.isFinite(amount) ? Math.abs(amount) : 0;
  const isOutgoing = numberOf(field(row, 'change')) < 0 || amount < 0 || type === 'deduct' || type === 'consume';

  const time = textOf(field(row, 'time') ?? field(row, 'createdAt') ?? field(row, 'timestamp'))
    .slice(0, 16)
    .replace('T', ' ');

  return {
    module,
    description: description || '—',
    tooltip: description,
    amount: (isOutgoing ? '-' : '') + plainDecimal(magnitude) + ' Ruvo',
    time,
  };
}

/** Start-up: binds the modal's controls, renders the plans and marks the mode buttons. */
export function bindCreditCentre(): void {
  byId('coinBtn')?.addEventListener('click', openCreditCentre);
  byId('coinModalClose')?.addEventListener('click', closeCreditCentre);
  byId('coinBuyQrClose')?.addEventListener('click', () => setDisplay('coinBuyQr', 'none'));
  byId('coinDoRedeem')?.addEventListener('click', () => void redeemCardCode());
  byId('coinPowerLocal')?.addEventListener('click', () => setComputeMode('local'));
  byId('coinPowerCloud')?.addEventListener('click', () => setComputeMode('cloud'));
  renderPlans();
  syncComputeButtons();
}

/** Shows the modal and reloads balance and transactions side by side. */
export function openCreditCentre(): void {
  setDisplay('coinModal', 'flex');
  void refreshBalance();
  void loadTransactions();
}

/** Hides the modal; what it shows stays until the next opening. */
export function closeCreditCentre(): void {
  setDisplay('coinModal', 'none');
}

/** Reads the balance into the modal and the bar; every failure leaves what is shown. */
export async function refreshBalance(): Promise<void> {
  if (!session.token || !session.userId) return;
  try {
    const response = await fetch(accountOrigin + '/pets/account/balance', { headers: accountHeaders() });
    const balance = balanceOf(await response.json());
    if (balance === undefined) return;
    setText('coinModalBal', String(balance));
    setText('coinBalTopNum', String(balance));
    // The label is hidden by its inline style; without it the style sheet decides.
    setDisplay('coinBalLabel', '');
  } catch {
    // Network failure or a body that is no JSON: keep the last balance.
  }
}

/** Builds the five plan cards; a click shows that plan's payment QR image. */
export function renderPlans(): void {
  const container = byId('coinPlans');
  if (!container) return;
  container.replaceChildren();
  for (const plan of creditPlans) {
    const card = document.createElement('div');
    card.className = 'coin-plan';
    const price = document.createElement('div');
    price.className = 'coin-plan-price';
    price.textContent = '¥' + plan.price;
    const credits = document.createElement('div');
    credits.className = 'coin-plan-beans';
    credits.textContent = plan.credits + ' Ruvo';
    card.append(price, credits);
    card.addEventListener('click', () => {
      const image = byId<HTMLImageElement>('coinBuyQrImg');
      if (image) image.src = planQrAddress(plan);
      setDisplay('coinBuyQr', 'block');
    });
    container.append(card);
  }
}

/** The alert text for a redemption reply, and whether it succeeded. */
export function redemptionOutcome(reply: unknown): { succeeded: boolean; text: string } {
  const balance = field(field(reply, 'data'), 'balance');
  if (field(reply, 'data') && isGiven(balance)) {
    return { succeeded: true, text: '兑换成功！当前余额 ' + textOf(balance) + ' Ruvo' };
  }
  return { succeeded: false, text: textOf(field(reply, 'message')) || '兑换失败，请检查卡密' };
}

/**
 * Redeems the typed card code. Every outcome ends in an alert; the button is
 * disabled while the request runs and comes back once the alert is dismissed.
 */
export async function redeemCardCode(): Promise<void> {
  const input = byId<HTMLInputElement>('coinCardCode');
  const button = byId<HTMLButtonElement>('coinDoRedeem');
  const code = (input?.value ?? '').trim();
  if (!code) {
    window.alert('请输入卡密');
    return;
  }
  const label = button?.textContent ?? '';
  if (button) {
    button.disabled = true;
    button.textContent = '兑换中…';
  }
  let text: string;
  let succeeded = false;
  try {
    const response = await fetch(apiOrigin + '/admin/card/redeem', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'x-user-id': session.userId },
      body: JSON.stringify({ code, userId: session.userId }),
    });
    ({ succeeded, text } = redemptionOutcome(await response.json()));
  } catch {
    text = '网络错误，兑换失败';
  }
  window.alert(text);
  if (succeeded) {
    if (input) input.value = '';
    void refreshBalance();
  }
  if (button) {
    button.disabled = false;
    button.textContent = label;
  }
}

/** A status line in place of the rows; the style sheet makes it grey, or amber for a failure. */
function showTransactionStatus(list: HTMLElement, text: string, isFailure = false): void {
  const line = document.createElement('div');
  line.className = 'coin-tx-status';
  line.classList.toggle('err', isFailure);
  line.textContent = text;
  list.replaceChildren(line);
}

function transactionLine(cells: TransactionCells): HTMLElement {
  const line = document.createElement('div');
  line.className = 'coin-tx-row';
  const cell = (text: string, className: string): HTMLElement => {
    const element = document.createElement('span');
    element.className = className;
    element.textContent = text;
    line.append(element);
    return element;
  };
  cell(cells.module, 'coin-tx-module');
  cell(cells.description, 'coin-tx-desc').title = cells.tooltip;
  cell(cells.amount, 'coin-tx-amount');
  cell(cells.time, 'coin-tx-time');
  return line;
}

/** Fills the transactions list with the first 30 rows; failures become a status line. */
export async function loadTransactions(): Promise<void> {
  const list = byId('coinTxList');
  if (!list) return;
  showTransactionStatus(list, '加载中…');
  if (!session.token || !session.userId) {
    showTransactionStatus(list, '未登录');
    return;
  }
  try {
    const response = await fetch(accountOrigin + '/pets/account/transactions', { headers: accountHeaders() });
    const rows = transactionRowsOf(await response.json());
    if (rows.length === 0) {
      showTransactionStatus(list, '暂无扣费记录');
      return;
    }
    list.replaceChildren(...rows.slice(0, shownTransactions).map((row) => transactionLine(transactionCells(row))));
  } catch {
    showTransactionStatus(list, '流水加载失败', true);
  }
}
