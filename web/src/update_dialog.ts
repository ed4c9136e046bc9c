// The update dialog: offers a newer version and runs the confirmed update.

export interface AppEvent {
  payload?: unknown;
}

export function showUpdateModal(): void {}

export function hideUpdateModal(): void {}

/** Shows the state line (red when `isError`) and hides the buttons. */
export function setUpdateState(_text: string, _isError: boolean): void {}

/** Listener of "update-available". */
export function onUpdateAvailable(_event: AppEvent): void {}

/** Start-up: binds the close button. */
export function bindUpdateDialog(): void {}
