// The credit centre: balance, purchase plans, card-code redemption and recent transactions.

export interface CreditPlan {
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

/** Start-up: binds the modal's controls, renders the plans and marks the mode buttons. */
export function bindCreditCentre(): void {}

export function openCreditCentre(): void {}

export function closeCreditCentre(): void {}

/** Reads the balance and shows it; every failure leaves what is shown. */
export async function refreshBalance(): Promise<void> {}

export function renderPlans(): void {}

export async function redeemCardCode(): Promise<void> {}

/** Fills the transactions list; failures become a status line. */
export async function loadTransactions(): Promise<void> {}
