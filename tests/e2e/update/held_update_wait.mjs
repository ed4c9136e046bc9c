// The update thread's four-second wait, held by hold_update_wait.c (loaded with
// LD_PRELOAD) until the test lets it go.
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

// Probe script lines that end once the page listens for "update-available":
// the page asked to listen before its load, so once this later call is
// answered, it does.
export const pageListening = `await call('plugin:event|listen', { event: 'update-available', target: { kind: 'Any' }, handler: bridge.registerCallback(() => {}) });`;

// `library` is the built hold_update_wait; `folder` is the shell's own.
export function heldUpdateWait(library, folder) {
  mkdirSync(folder, { recursive: true });
  return {
    env: { LD_PRELOAD: library, TT_UPDATE_WAIT_FOLDER: folder },
    hasBegun: () => existsSync(join(folder, 'began')),
    release: () => writeFileSync(join(folder, 'go'), ''),
  };
}
