// The compute mode the shell keeps for the workbench frames: "cloud" (the
// default) or "local". Stored across runs; logout keeps it.
import { moduleTable, frameOf, postToFrame, byId } from './state';
import { readStored, writeStored } from './storage';

export const computeModeKey = 'jiv_compute_mode';

/**
 * The current mode. The page writes only "cloud" or "local"; any other stored
 * value is kept as it is and sent to the frames until the user chooses.
 */
export let computeMode = 'cloud';

/** Start-up: binds the bar's select, reads the stored mode and shows it in the select. */
export function initComputeMode(): void {
  const select = byId<HTMLSelectElement>('netState');
  select?.addEventListener('change', () => setComputeMode(select.value === 'local' ? 'local' : 'cloud'));
  computeMode = readStored(computeModeKey) || 'cloud';
  syncComputeSelect();
}

/** Brings the bar's select in line with `computeMode`. */
export function syncComputeSelect(): void {
  const select = byId<HTMLSelectElement>('netState');
  if (!select) return;
  select.value = computeMode === 'local' ? 'local' : 'cloud';
  select.classList.toggle('online', computeMode === 'cloud');
  select.classList.toggle('offline', computeMode === 'local');
}

/** Marks the credit centre's button of the current mode; neither for an odd stored value. */
export function syncComputeButtons(): void {
  byId('coinPowerLocal')?.classList.toggle('on', computeMode === 'local');
  byId('coinPowerCloud')?.classList.toggle('on', computeMode === 'cloud');
}

/** Posts "jiv-power" with the mode current now. */
export function sendComputeMode(frame: Element | null): void {
  postToFrame(frame, { type: 'jiv-power', mode: computeMode });
}

/**
 * Sends the mode to the element of every module in table order: the six single
 * frames, loaded or not. The dual host is no frame, so its sub-frames learn the
 * mode on their next load or request.
 */
export function broadcastComputeMode(): void {
  for (const row of moduleTable) sendComputeMode(frameOf(row.key));
}

/** A user's choice: every step runs, also when the mode does not change. */
export function setComputeMode(mode: string): void {
  computeMode = mode;
  writeStored(computeModeKey, mode);
  syncComputeButtons();
  syncComputeSelect();
  broadcastComputeMode();
}
