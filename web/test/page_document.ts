// Loads the page's own document body into jsdom, so tests see the real ids and initial states.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { vi } from 'vitest';

const documentFile = resolve(__dirname, '../index.html');

export function loadPageDocument(): void {
  const html = readFileSync(documentFile, 'utf8');
  const body = /<body>([\s\S]*)<\/body>/.exec(html)?.[1] ?? '';
  document.body.innerHTML = body;
}

export function element<T extends HTMLElement = HTMLElement>(id: string): T {
  const found = document.getElementById(id);
  if (!found) throw new Error(`no element #${id}`);
  return found as T;
}

/** Records what each frame's window is sent, with the fake clock's time. */
export function recordFramePosts(ids: string[]): Array<[string, unknown, string, number]> {
  const posts: Array<[string, unknown, string, number]> = [];
  for (const id of ids) {
    const target = element<HTMLIFrameElement>(id).contentWindow!;
    vi.spyOn(target, 'postMessage').mockImplementation(((message: unknown, origin: string) => {
      posts.push([id, message, origin, Date.now()]);
    }) as typeof target.postMessage);
  }
  return posts;
}

