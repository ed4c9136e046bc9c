// The page's three operations on the shell's script bridge. The shell injects
// the bridge object into the top frame before the page's scripts run; calls
// made before it is there are queued and sent once it appears.

/** What the shell injects as window.__TT_BRIDGE__. */
export interface NativeBridge {
  invoke(command: string, args: Record<string, unknown>, options?: unknown): Promise<unknown>;
  /** Keeps a handler for events and answers its numeric callback id. */
  registerCallback(handler: (record: unknown) => void): number;
  unregisterCallback(id: number): void;
}

export interface AppEvent<T = unknown> {
  event?: string;
  id?: number;
  payload: T;
}

declare global {
  interface Window {
    __TT_BRIDGE__?: NativeBridge;
  }
}

const queued: Array<(bridge: NativeBridge) => void> = [];
let flushTimer: number | undefined;

function flushWhenReady(): void {
  const bridge = window.__TT_BRIDGE__;
  if (!bridge) {
    flushTimer = window.setTimeout(flushWhenReady, 20);
    return;
  }
  flushTimer = undefined;
  for (const send of queued.splice(0)) send(bridge);
}

function withBridge<T>(use: (bridge: NativeBridge) => Promise<T> | T): Promise<T> {
  const bridge = window.__TT_BRIDGE__;
  if (bridge) return Promise.resolve().then(() => use(bridge));
  return new Promise<T>((resolve, reject) => {
    queued.push((ready) => {
      Promise.resolve().then(() => use(ready)).then(resolve, reject);
    });
    if (flushTimer === undefined) flushTimer = window.setTimeout(flushWhenReady, 0);
  });
}

/** Calls a shell command; rejects with the command's error value. */
export function invoke_command<T = unknown>(
  command: string,
  args: Record<string, unknown> = {},
  options?: unknown,
): Promise<T> {
  return withBridge((bridge) => bridge.invoke(command, args, options) as Promise<T>);
}

/** The application's version text. */
export function get_app_version(): Promise<string> {
  return invoke_command<string>('plugin:app|version');
}

/**
 * Subscribes to an event of the shell; resolves with a function that
 * unsubscribes. Rejects (and keeps no handler) when the shell refuses.
 */
export async function listen_app_event<T = unknown>(
  event: string,
  handler: (record: AppEvent<T>) => void,
): Promise<() => Promise<void>> {
  const callbackId = await withBridge((bridge) => bridge.registerCallback(handler as (record: unknown) => void));
  let eventId: unknown;
  try {
    eventId = await invoke_command('plugin:event|listen', { event, target: { kind: 'Any' }, handler: callbackId });
  } catch (error) {
    window.__TT_BRIDGE__?.unregisterCallback(callbackId);
    throw error;
  }
  return async () => {
    window.__TT_BRIDGE__?.unregisterCallback(callbackId);
    await invoke_command('plugin:event|unlisten', { event, eventId });
  };
}
