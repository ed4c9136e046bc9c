import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { NativeBridge } from '../src/bridge';

function fakeBridge(answers: Record<string, (args: Record<string, unknown>) => Promise<unknown>> = {}) {
  const calls: Array<[string, Record<string, unknown>]> = [];
  const unregistered: number[] = [];
  const bridge: NativeBridge = {
    invoke: (command, args) => {
      calls.push([command, args]);
      return (answers[command] ?? (async () => null))(args);
    },
    registerCallback: () => 41,
    unregisterCallback: (id) => void unregistered.push(id),
  };
  return { bridge, calls, unregistered };
}

let bridgeModule: typeof import('../src/bridge');

beforeEach(async () => {
  vi.useFakeTimers();
  vi.resetModules();
  delete window.__TT_BRIDGE__;
  bridgeModule = await import('../src/bridge');
});

afterEach(() => {
  vi.useRealTimers();
  delete window.__TT_BRIDGE__;
});

describe('script bridge', () => {
  it('queues calls made before the bridge is there and sends them in order once it is', async () => {
    const first = bridgeModule.invoke_command('open_url', { url: 'https://a' });
    const second = bridgeModule.get_app_version();
    await vi.advanceTimersByTimeAsync(100);
    const { bridge, calls } = fakeBridge({ 'plugin:app|version': async () => '3.3.7' });
    window.__TT_BRIDGE__ = bridge;
    await vi.advanceTimersByTimeAsync(20);
    expect(calls).toEqual([['open_url', { url: 'https://a' }], ['plugin:app|version', {}]]);
    await expect(first).resolves.toBeNull();
    await expect(second).resolves.toBe('3.3.7');
  });

  it('rejects with the command error text', async () => {
    window.__TT_BRIDGE__ = fakeBridge({ confirm_update: async () => Promise.reject('下载失败') }).bridge;
    await expect(bridgeModule.invoke_command('confirm_update')).rejects.toBe('下载失败');
  });

  it('subscribes with the callback id and unsubscribes with the listener id', async () => {
    const fake = fakeBridge({ 'plugin:event|listen': async () => 5 });
    window.__TT_BRIDGE__ = fake.bridge;
    const unlisten = await bridgeModule.listen_app_event('update-available', () => {});
    expect(fake.calls).toEqual([['plugin:event|listen', { event: 'update-available', target: { kind: 'Any' }, handler: 41 }]]);
    await unlisten();
    expect(fake.unregistered).toEqual([41]);
    expect(fake.calls[1]).toEqual(['plugin:event|unlisten', { event: 'update-available', eventId: 5 }]);
  });

  it('drops the callback when the subscription is refused', async () => {
    const fake = fakeBridge({ 'plugin:event|listen': async () => Promise.reject('not allowed') });
    window.__TT_BRIDGE__ = fake.bridge;
    await expect(bridgeModule.listen_app_event('update-available', () => {})).rejects.toBe('not allowed');
    expect(fake.unregistered).toEqual([41]);
  });
});
