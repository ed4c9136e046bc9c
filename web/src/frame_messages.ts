// The messages the workbench frames send to the shell page, and the deduction
// confirmation a workbench asks for before a charged generation. What the shell
// sends on its own, when a frame is shown or loaded, is in frame_posts.ts.
import { invoke_command } from './bridge';
import { computeMode } from './compute_mode';
import { textOf } from './plain_text';
import { fieldOf } from './reply';
import { setDisplay, setText } from './elements';
import { byId, frameOrigins } from './state';
import { reopenModule } from './workspace';

/** The answer function of the deduction request shown in the dialog; never more than one. */
let pendingDeductAnswer: ((ok: boolean) => void) | null = null;

/** Posts to the window that sent a message, back to its own origin; errors are swallowed. */
function reply(event: MessageEvent, message: Record<string, unknown>): void {
  const source = event.source as Window | null;
  if (!source) return;
  try {
    source.postMessage(message, event.origin);
  } catch {
    // The sender has gone or navigated away.
  }
}

function isWebAddress(url: unknown): url is string {
  return typeof url === 'string' && /^https?:\/\//i.test(url);
}

/** The window's "message" listener: handles the four frame-to-shell kinds from the frames' origins. */
export function onFrameMessage(event: MessageEvent): void {
  if (!frameOrigins.includes(event.origin)) return;
  const data: unknown = event.data;
  const field = (name: string) => fieldOf(data, name);
  switch (field('type')) {
    case 'jiv-power-req':
      reply(event, { type: 'jiv-power', mode: computeMode });
      return;
    case 'jiv-open-ebook':
      reopenModule('ebook');
      return;
    case 'jiv-open-url': {
      // The shell's answer (including its refusal of a capitalised scheme) is not shown.
      const url = field('url');
      if (isWebAddress(url)) invoke_command('open_url', { url }).catch(() => {});
      return;
    }
    case 'jiv-deduct': {
      const module = textOf(field('module'));
      const reqId = field('reqId');
      askDeductConfirm('扣费确认 - ' + (module || '生成'), field('msg'), field('amountHint')).then((ok) =>
        reply(event, { type: 'jiv-deduct-result', ok, reqId }),
      );
      return;
    }
    default:
      return;
  }
}

/** Start-up: binds the deduction dialog's buttons; ✕ answers like "取消". */
export function bindDeductDialog(): void {
  byId('deductOk')?.addEventListener('click', () => settleDeductConfirm(true));
  byId('deductCancel')?.addEventListener('click', () => settleDeductConfirm(false));
  byId('deductClose')?.addEventListener('click', () => settleDeductConfirm(false));
}

/**
 * Fills and shows the deduction dialog (texts as plain text) and answers true
 * when the user confirms. A request that arrives while one is shown replaces
 * it: the earlier answer is dropped and never settles.
 */
export function askDeductConfirm(title: unknown, message: unknown, amount: unknown): Promise<boolean> {
  setText('deductTitle', textOf(title) || '扣费确认');
  setText('deductMsg', textOf(message) || '本次操作将按当前算力扣除Ruvo，是否继续？');
  const amountText = textOf(amount);
  setText('deductAmount', amountText);
  setDisplay('deductAmount', amountText ? 'block' : 'none');
  setDisplay('deductModal', 'flex');
  return new Promise<boolean>((resolve) => {
    pendingDeductAnswer = resolve;
  });
}

/** Hides the dialog and answers the request shown, if any. */
export function settleDeductConfirm(ok: boolean): void {
  setDisplay('deductModal', 'none');
  const answer = pendingDeductAnswer;
  if (!answer) return;
  pendingDeductAnswer = null;
  answer(ok);
}
