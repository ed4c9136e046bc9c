// The window-message protocol between the shell page and the workbench frames,
// and the deduction confirmation a workbench asks for before a charged generation.

/** Origins the frames' pages come from; messages are accepted from and posted to these only. */
export const frameOrigins: readonly string[] = [];

/** The window's "message" listener. */
export function onFrameMessage(_event: MessageEvent): void {}

/** Posts "jiv-shell-ready" to a frame; silently nothing when it cannot be posted. */
export function sendShellReady(_frame: Element | null): void {}

/** Posts "jiv-power" with the mode current now; silently nothing when it cannot be posted. */
export function sendComputeMode(_frame: Element | null): void {}

/** Posts "jiv-tab-active"; silently nothing when it cannot be posted. */
export function sendTabActive(_frame: Element | null): void {}

/** Sends the mode to the element of every module, in table order. */
export function broadcastComputeMode(): void {}

/** After a module's element is shown: tab-active at 360 ms, the mode at 400 ms. */
export function scheduleShowMessages(_element: Element | null): void {}

/** After a frame finished loading a document: shell-ready at once, the mode 400 ms later. */
export function sendLoadMessages(_frame: Element | null): void {}

/** Start-up: binds the deduction dialog's three buttons. */
export function bindDeductDialog(): void {}

/** Fills and shows the deduction dialog; the answer is true when the user confirmed. */
export function askDeductConfirm(_title: string, _message: unknown, _amount: unknown): Promise<boolean> {
  return new Promise(() => {});
}

/** Hides the deduction dialog and answers the request shown. */
export function settleDeductConfirm(_ok: boolean): void {}
