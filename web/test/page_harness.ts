// Starts the page's script against the real document with fake timers, a
// scripted fetch and a stub shell bridge. Each start imports fresh modules.
import { vi } from 'vitest';
import { loadPageDocument } from './page_document';

export interface SeenRequest {
  method: string;
  path: string;
  url: string;
  headers: Record<string, string>;
  body: string | undefined;
  at: number;
}

/** A scripted answer: JSON with a status, a raw text body, or a network failure. */
export type Reply = { status?: number; json?: unknown; text?: string } | 'network-error';
export type Responder = (request: SeenRequest) => Reply | Promise<Reply>;

export interface PageHarness {
  requests: SeenRequest[];
  respond(path: string, responder: Responder): void;
  requestsTo(path: string): SeenRequest[];
  bridgeCalls: Array<{ command: string; args: unknown }>;
  advance(ms: number): Promise<void>;
}

export interface StartOptions {
  storage?: Record<string, string>;
  version?: () => Promise<string>;
  listen?: (args: unknown) => Promise<unknown>;
  responders?: Record<string, Responder>;
}

/** An exact path, or a prefix ending in "*". */
function pathMatches(pattern: string, path: string): boolean {
  return pattern === path || (pattern.endsWith('*') && path.startsWith(pattern.slice(0, -1)));
}

export async function startPage(options: StartOptions = {}): Promise<PageHarness> {
  vi.useFakeTimers({ now: new Date('2026-01-01T12:00:00Z') });
  vi.resetModules();
  localStorage.clear();
  for (const [key, value] of Object.entries(options.storage ?? {})) localStorage.setItem(key, value);
  loadPageDocument();
  document.title = 'Olvane工具 · Pemmel画书';

  const responders = new Map(Object.entries(options.responders ?? {}));
  const requests: SeenRequest[] = [];
  vi.stubGlobal('fetch', async (input: string, init: RequestInit = {}) => {
    const url = new URL(input);
    const request: SeenRequest = {
      method: init.method ?? 'GET',
      path: url.pathname,
      url: input,
      headers: { ...(init.headers as Record<string, string> | undefined) },
      body: init.body as string | undefined,
      at: Date.now(),
    };
    requests.push(request);
    const responder = responders.get(url.pathname) ?? [...responders].find(([path]) => pathMatches(path, url.pathname))?.[1];
    const reply = responder ? await responder(request) : 'network-error';
    if (reply === 'network-error') throw new TypeError('Failed to fetch');
    const body = reply.text ?? JSON.stringify(reply.json ?? null);
    return new Response(body, { status: reply.status ?? 200 });
  });

  const bridgeCalls: Array<{ command: string; args: unknown }> = [];
  window.__TT_BRIDGE__ = {
    invoke: async (command: string, args: Record<string, unknown>) => {
      bridgeCalls.push({ command, args });
      if (command === 'plugin:app|version') return options.version ? options.version() : '3.3.7';
      if (command === 'plugin:event|listen') return (options.listen ?? (async () => 1))(args);
      return null;
    },
    registerCallback: () => 7,
    unregisterCallback: () => {},
  };

  await import('../src/main');
  await vi.advanceTimersByTimeAsync(0);
  return {
    requests,
    bridgeCalls,
    respond: (path, responder) => responders.set(path, responder),
    requestsTo: (path) => requests.filter((request) => pathMatches(path, request.path)),
    advance: (ms) => vi.advanceTimersByTimeAsync(ms).then(() => undefined),
  };
}

export function stopPage(): void {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  delete window.__TT_BRIDGE__;
}

/** The texts of the six code cells. */
export function codeCells(): string[] {
  return [...document.querySelectorAll('#loginCodeDisplay .login-digit')].map((cell) => cell.textContent ?? '');
}

export function frameSource(id: string): string | null {
  return document.getElementById(id)?.getAttribute('src') ?? null;
}
