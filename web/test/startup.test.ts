import { afterEach, describe, expect, it } from 'vitest';
import { startPage, stopPage } from './page_harness';
import { element } from './page_document';

afterEach(stopPage);

describe('start-up', () => {
  it('titles the document with the version once it arrives', async () => {
    let answer!: (version: string) => void;
    const version = new Promise<string>((resolve) => (answer = resolve));
    const page = await startPage({ version: () => version });
    expect(document.title).toBe('Olvane工具 · Pemmel画书');
    answer('3.3.7');
    await page.advance(0);
    expect(document.title).toBe('Olvane工具 · Pemmel画书 v3.3.7');
  });

  it('keeps the title when the version call fails', async () => {
    await startPage({ version: () => Promise.reject('no version') });
    expect(document.title).toBe('Olvane工具 · Pemmel画书');
  });

  it('subscribes to "update-available" last, and ignores a refused subscription', async () => {
    const page = await startPage({ listen: async () => Promise.reject('Command plugin:event|listen not allowed by ACL') });
    expect(page.bridgeCalls.map((call) => call.command)).toEqual(['plugin:app|version', 'plugin:event|listen']);
    expect(page.bridgeCalls[1].args).toEqual({ event: 'update-available', target: { kind: 'Any' }, handler: 7 });
  });

  it('takes the logged-in branch with only the display id stored, unverified', async () => {
    const page = await startPage({ storage: { jiv_zid: 'z9' } });
    expect(element('loginOverlay').classList.contains('show')).toBe(false);
    expect(element('userTag').textContent).toBe('Pemmel号 z9');
    expect(page.requestsTo('/pets/auth/qr-generate')).toHaveLength(0);
    expect(page.requestsTo('/auth/me')).toHaveLength(0);
  });

  it('reads the balance at start with a stored session', async () => {
    const page = await startPage({ storage: { jiv_token: 't', jiv_uid: 'u' } });
    expect(page.requestsTo('/pets/account/balance')).toHaveLength(1);
  });
});
