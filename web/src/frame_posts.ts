// What the shell page sends the workbench frames on its own: "jiv-shell-ready"
// when a frame has loaded, "jiv-tab-active" when one is shown, and the compute
// mode after each, at the delays the protocol fixes. The messages the frames
// send are handled in frame_messages.ts.
import { sendComputeMode } from './compute_mode';
import { postToFrame } from './state';

const tabActiveDelayMs = 360;
const computeModeDelayMs = 400;

/** Posts "jiv-shell-ready"; nothing when the element has no window. */
export function sendShellReady(frame: Element | null): void {
  postToFrame(frame, { type: 'jiv-shell-ready' });
}

/** Posts "jiv-tab-active"; nothing when the element has no window. */
export function sendTabActive(frame: Element | null): void {
  postToFrame(frame, { type: 'jiv-tab-active' });
}

/**
 * After a module's element is shown: tab-active at 360 ms and the mode at
 * 400 ms. The timers are never cancelled, so a frame shown only briefly still
 * receives both.
 */
export function scheduleShowMessages(element: Element | null): void {
  window.setTimeout(() => sendTabActive(element), tabActiveDelayMs);
  window.setTimeout(() => sendComputeMode(element), computeModeDelayMs);
}

/** After a frame finished loading a document: shell-ready at once, the mode 400 ms later. */
export function sendLoadMessages(frame: Element | null): void {
  sendShellReady(frame);
  window.setTimeout(() => sendComputeMode(frame), computeModeDelayMs);
}
