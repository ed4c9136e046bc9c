// The compute mode the shell keeps for the workbench frames: "cloud" or "local".

export const computeModeKey = 'jiv_compute_mode';

/** The current mode; a stored value other than "cloud" or "local" is kept as it is. */
export let computeMode = 'cloud';

/** Start-up: binds the bar's select, reads the stored mode and shows it in the select. */
export function initComputeMode(): void {}

/** Brings the bar's select in line with `computeMode`. */
export function syncComputeSelect(): void {}

/** Marks the credit centre's mode button of the current mode. */
export function syncComputeButtons(): void {}

/** A user's choice: stores the mode, syncs both controls and tells the six single frames. */
export function setComputeMode(mode: string): void {
  computeMode = mode;
}
