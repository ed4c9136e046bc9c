import { afterEach, describe, expect, it } from 'vitest';
import { frameSource, startPage, stopPage } from './page_harness';
import { element } from './page_document';

const stored = { jiv_token: 'tok', jiv_uid: 'u1', jiv_zid: 'z1' };
const frameIds = ['frame-ide', 'frame-llm', 'frame-img', 'frame-music', 'frame-ebook', 'quillex-sub-1', 'quillex-sub-2', 'frame-help'];
const loaded = () => frameIds.filter((id) => frameSource(id) !== null);
const maskShown = () => !element('loadingMask').classList.contains('hidden');
const tabKeys = () => [...document.querySelectorAll('#moduleTabs .tab[data-key]')].map((tab) => tab.getAttribute('data-key'));
const activeTab = () => document.querySelector('#moduleTabs .tab.active')?.getAttribute('data-key') ?? null;
const shown = () => [...document.querySelectorAll('.webview-wrap > .wv')].filter((frame) => !frame.classList.contains('hidden')).map((frame) => frame.id);
const tab = (key: string) => document.querySelector<HTMLElement>(`#moduleTabs .tab[data-key="${key}"]`)!;
const closeButton = (key: string) => tab(key).parentElement!.querySelector<HTMLElement>('.tab-close')!;
const plus = () => document.querySelector<HTMLElement>('#moduleTabs .tab-plus')!;
const fireLoad = (id: string) => element(id).dispatchEvent(new Event('load'));

afterEach(stopPage);

describe('entering the workspace', () => {
  it('loads the pages at 0, 1.5, 3, 4.5, 6, 7.5 (both Quillex pages) and 9 s', async () => {
    const page = await startPage({ storage: stored });
    const steps: string[][] = [loaded()];
    for (let step = 1; step <= 6; step++) {
      await page.advance(1_500);
      steps.push(loaded());
    }
    expect(steps.map((ids) => ids.length)).toEqual([1, 2, 3, 4, 5, 7, 8]);
    expect(steps[5].slice(-2)).toEqual(['quillex-sub-1', 'quillex-sub-2']);
    expect(steps[6]).toEqual(frameIds);
    expect(frameSource('frame-ide')).toMatch(/^https:\/\/api\.test\/script-ide-pc\.html\?userId=u1&token=tok&autoLogin=1&bust=\d+$/);
    expect(frameSource('quillex-sub-2')).toMatch(/^https:\/\/site\.test\/fabu\/\?userId=u1&token=tok&autoLogin=1&bust=\d+$/);
    expect(element('frame-quillex').getAttribute('data-inited')).toBe('1');
    expect(shown()).toEqual(['frame-ide']);
  });

  it.each([
    ['only the display id', { jiv_zid: 'z' }, /\?userId=&autoLogin=1&bust=\d+$/],
    ['"&", "=" and "+" in user id and token', { jiv_uid: 'a&b=c+d', jiv_token: 't&=+' }, /\?userId=a%26b%3Dc%2Bd&token=t%26%3D%2B&autoLogin=1&bust=\d+$/],
    ['a lone surrogate', { jiv_uid: 'a\uD800b', jiv_token: '😀' }, /\?userId=a%EF%BF%BDb&token=%F0%9F%98%80&autoLogin=1&bust=\d+$/],
  ])('builds the address with %s', async (_name, storage, pattern) => {
    await startPage({ storage });
    expect(frameSource('frame-ide')).toMatch(pattern);
  });

  it('before login shows all seven tabs with the first marked and the mask on', async () => {
    await startPage();
    expect(tabKeys()).toEqual(['ide', 'llm', 'img', 'music', 'ebook', 'quillex', 'help']);
    expect(activeTab()).toBe('ide');
    expect(maskShown()).toBe(true);
    expect(plus().textContent).toBe('＋');
    expect(plus().title).toBe('打开更多工作台');
    expect(tab('help').textContent).toBe('❓帮助');
    expect(closeButton('help').title).toBe('关闭 帮助');
  });
});

describe('the loading mask', () => {
  it('goes 8 s after a masked load that never finishes', async () => {
    const page = await startPage({ storage: stored });
    await page.advance(7_999);
    expect(maskShown()).toBe(true);
    await page.advance(1);
    expect(maskShown()).toBe(false);
  });

  it('goes when any frame finishes loading', async () => {
    const page = await startPage({ storage: stored });
    await page.advance(1_500);
    fireLoad('frame-llm');
    expect(maskShown()).toBe(false);
  });

  it('a load of an unloaded frame (blank after logout) changes nothing', async () => {
    await startPage({ storage: stored, responders: { '/pets/auth/qr-generate': () => ({ json: { code: '1' } }) } });
    element('logoutBtn').click();
    fireLoad('frame-ide');
    expect(maskShown()).toBe(true);
  });
});

describe('tabs', () => {
  it('closing "llm" early skips its staggered load; reopening loads it with the mask', async () => {
    const page = await startPage({ storage: stored });
    fireLoad('frame-ide');
    closeButton('llm').click();
    await page.advance(10_000);
    expect(frameSource('frame-llm')).toBeNull();
    expect(tabKeys()).not.toContain('llm');
    plus().click();
    document.querySelectorAll<HTMLElement>('#tabMenu .tab-menu-item')[1].click();
    expect(frameSource('frame-llm')).not.toBeNull();
    expect(maskShown()).toBe(true);
    expect(activeTab()).toBe('llm');
    expect(document.getElementById('tabMenu')).toBeNull();
  });

  it('a click on "帮助" before its time loads it at once; the staggered load changes nothing', async () => {
    const page = await startPage({ storage: stored });
    fireLoad('frame-ide');
    tab('help').click();
    const address = frameSource('frame-help');
    expect(address).not.toBeNull();
    expect(maskShown()).toBe(true);
    await page.advance(9_000);
    expect(frameSource('frame-help')).toBe(address);
  });

  it('closing the current tab picks the next open one, wrapping after the last', async () => {
    await startPage({ storage: stored });
    closeButton('ide').click();
    expect(activeTab()).toBe('llm');
    tab('help').click();
    closeButton('help').click();
    expect(activeTab()).toBe('llm');
    closeButton('llm').click();
    expect(activeTab()).toBe('img');
    expect(shown()).toEqual(['frame-img']);
  });

  it('closing all seven leaves "＋", no frame, no mask, and a menu of seven closed', async () => {
    await startPage({ storage: stored });
    for (const key of ['ide', 'llm', 'img', 'music', 'ebook', 'quillex', 'help']) closeButton(key).click();
    expect(document.querySelectorAll('#moduleTabs > *')).toHaveLength(1);
    expect(shown()).toEqual([]);
    expect(element('frame-quillex').classList.contains('hidden')).toBe(true);
    expect(maskShown()).toBe(false);
    plus().click();
    const states = [...document.querySelectorAll('#tabMenu .tab-menu-state')].map((state) => state.textContent);
    expect(states).toEqual(Array(7).fill('已关闭'));
  });

  it('reopening a loaded tab shows it without reloading', async () => {
    const page = await startPage({ storage: stored });
    await page.advance(3_000);
    const address = frameSource('frame-img');
    closeButton('img').click();
    plus().click();
    document.querySelectorAll<HTMLElement>('#tabMenu .tab-menu-item')[2].click();
    expect(frameSource('frame-img')).toBe(address);
    expect(shown()).toEqual(['frame-img']);
  });

  it('Quillex loads both pages at once without the mask; sub-tabs switch without reloading', async () => {
    await startPage({ storage: stored });
    fireLoad('frame-ide');
    tab('quillex').click();
    expect(frameSource('quillex-sub-1')).not.toBeNull();
    expect(frameSource('quillex-sub-2')).not.toBeNull();
    expect(maskShown()).toBe(false);
    const addresses = [frameSource('quillex-sub-1'), frameSource('quillex-sub-2')];
    document.querySelector<HTMLElement>('.quillex-subtab[data-sub="2"]')!.click();
    expect(element('quillex-sub-1').style.display).toBe('none');
    expect(element('quillex-sub-2').style.display).toBe('');
    expect(document.querySelector('.quillex-subtab.active')?.getAttribute('data-sub')).toBe('2');
    expect([frameSource('quillex-sub-1'), frameSource('quillex-sub-2')]).toEqual(addresses);
  });
});

describe('the "＋" menu', () => {
  it('opens, closes on a second click, and closes on a press outside after 10 ms', async () => {
    const page = await startPage({ storage: stored });
    plus().click();
    expect(document.getElementById('tabMenu')?.parentElement).toBe(document.body);
    plus().click();
    expect(document.getElementById('tabMenu')).toBeNull();

    plus().click();
    document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    expect(document.getElementById('tabMenu')).not.toBeNull();
    await page.advance(10);
    document.querySelector('#tabMenu .tab-menu-label')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    plus().dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    expect(document.getElementById('tabMenu')).not.toBeNull();
    element('loadingMask').dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    expect(document.getElementById('tabMenu')).toBeNull();
  });

  it('lists every module with its state at the moment it opened', async () => {
    await startPage({ storage: stored });
    closeButton('music').click();
    plus().click();
    const lines = [...document.querySelectorAll('#tabMenu .tab-menu-item')];
    expect(lines.map((line) => line.querySelector('.tab-menu-label')!.textContent)).toEqual(['画书·TTS', '渲染·LLM', '生图·ILUS', '背景MUSIC', '音频·EBOOK', 'Quillex', '帮助']);
    expect(lines.map((line) => line.classList.contains('on'))).toEqual([true, true, true, false, true, true, true]);
    expect(lines[0].querySelector('.tab-menu-state')!.textContent).toBe('✓ 已打开');
  });
});

describe('the offline cover', () => {
  it('follows the window connection and frame errors and loads', async () => {
    await startPage({ storage: stored });
    const cover = element('offlineOverlay');
    expect(cover.style.display).toBe('none');
    window.dispatchEvent(new Event('offline'));
    expect(cover.style.display).toBe('flex');
    window.dispatchEvent(new Event('online'));
    expect(cover.style.display).toBe('none');
    element('quillex-sub-2').dispatchEvent(new Event('error'));
    expect(cover.style.display).toBe('flex');
    fireLoad('frame-ide');
    expect(cover.style.display).toBe('none');
  });
});

describe('reset at logout', () => {
  it('unloads every frame, cancels pending loads and reopens every tab; the next login loads afresh', async () => {
    const page = await startPage({
      storage: stored,
      responders: {
        '/pets/auth/qr-generate': () => ({ json: { code: '123456' } }),
        '/pets/auth/qr-status/*': () => ({ json: { status: 'confirmed', userId: 'u2' } }),
        '/pets/auth/session-login': () => ({ json: { token: 'tok2' } }),
      },
    });
    await page.advance(7_500);
    tab('quillex').click();
    document.querySelector<HTMLElement>('.quillex-subtab[data-sub="2"]')!.click();
    closeButton('img').click();
    element('logoutBtn').click();
    expect(loaded()).toEqual([]);
    expect(element('frame-quillex').hasAttribute('data-inited')).toBe(false);
    expect(element('quillex-sub-2').style.display).toBe('none');
    expect(element('quillex-sub-1').style.display).toBe('');
    expect(shown()).toEqual([]);
    expect(tabKeys()).toHaveLength(7);
    expect(activeTab()).toBe('ide');
    await page.advance(300);
    expect(frameSource('frame-help')).toBeNull();
    await page.advance(2_000);
    expect(loaded()).toEqual(['frame-ide']);
    expect(frameSource('frame-ide')).toMatch(/userId=u2&token=tok2&/);
    await page.advance(9_000);
    expect(loaded()).toEqual(frameIds);
  });
});
