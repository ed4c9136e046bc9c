// The workspace: one frame per workbench (two for the dual module), the tab
// strip with its "＋" menu, the loading mask and the offline cover.
import { setDisplay } from './elements';
import { scheduleShowMessages, sendLoadMessages } from './frame_posts';
import { byId, frameOf, moduleRow, moduleTable, session, subFrames, type ModuleEntry, type SubModuleEntry } from './state';
import { revealInStrip } from './tab_strip';

const staggerStepMs = 1_500;
const maskCapMs = 8_000;
const menuCloserDelayMs = 10;

export const workspace = {
  currentModule: moduleTable[0].key,
  closedModules: new Set<string>(),
  loadingModules: new Set<string>(),
};

let maskTimer: number | undefined;
let staggeredLoads: number[] = [];
let menuCloserTimer: number | undefined;
let menuCloser: ((event: MouseEvent) => void) | undefined;

export function isModuleOpen(key: string): boolean {
  return !workspace.closedModules.has(key);
}

// A lone surrogate (from a server's text) would make encodeURIComponent throw;
// it is sent as U+FFFD instead.
function encodeComponent(text: string): string {
  return encodeURIComponent(text.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, '\uFFFD'));
}

/** The address of a workbench page with the session's user id and token. */
export function buildFrameUrl(row: ModuleEntry | SubModuleEntry): string {
  let address = row.url + (row.url.includes('?') ? '&' : '?');
  address += 'userId=' + encodeComponent(session.userId);
  if (session.token !== '') address += '&token=' + encodeComponent(session.token);
  return address + '&autoLogin=1&bust=' + Date.now();
}

function isLoaded(row: ModuleEntry, element: HTMLElement): boolean {
  return row.dual ? element.getAttribute('data-inited') === '1' : element.hasAttribute('src');
}

function subFrameOf(sub: SubModuleEntry): HTMLIFrameElement | null {
  return byId<HTMLIFrameElement>('quillex-sub-' + sub.key);
}

export function showLoadingMask(): void {
  byId('loadingMask')?.classList.remove('hidden');
}

export function hideLoadingMask(): void {
  byId('loadingMask')?.classList.add('hidden');
}

export function showOfflineOverlay(): void {
  setDisplay('offlineOverlay', 'flex');
}

export function hideOfflineOverlay(): void {
  setDisplay('offlineOverlay', 'none');
}

/** The first load of a module; a loaded module is left as it is. The dual module never shows the mask. */
export function loadModuleFrame(row: ModuleEntry, withMask: boolean): void {
  const element = frameOf(row.key);
  if (!element || isLoaded(row, element)) return;
  if (row.dual) {
    workspace.loadingModules.add(row.key);
    for (const sub of row.sub ?? []) {
      const frame = subFrameOf(sub);
      if (frame && !frame.hasAttribute('src')) frame.src = buildFrameUrl(sub);
    }
    element.setAttribute('data-inited', '1');
    return;
  }
  if (withMask) {
    showLoadingMask();
    window.clearTimeout(maskTimer);
    maskTimer = window.setTimeout(hideLoadingMask, maskCapMs);
  }
  workspace.loadingModules.add(row.key);
  (element as HTMLIFrameElement).src = buildFrameUrl(row);
}

function cancelStaggeredLoads(): void {
  for (const timer of staggeredLoads) window.clearTimeout(timer);
  staggeredLoads = [];
}

/** After a login: the first workbench at once with the mask, the others 1.5 s apart while open. */
export function enterWorkspace(): void {
  const [first, ...others] = moduleTable;
  cancelStaggeredLoads();
  workspace.currentModule = first.key;
  loadModuleFrame(first, true);
  staggeredLoads = others.map((row, index) =>
    window.setTimeout(() => {
      if (isModuleOpen(row.key)) loadModuleFrame(row, false);
    }, staggerStepMs * (index + 1)),
  );
  frameOf(first.key)?.classList.remove('hidden');
  showModuleFrame(first.key);
  renderTabs();
  revealCurrentTab();
}

/** Shows one module's element and hides the others. */
export function showModuleFrame(key: string): void {
  for (const row of moduleTable) frameOf(row.key)?.classList.toggle('hidden', row.key !== key);
  const shown = frameOf(key);
  if (shown) scheduleShowMessages(shown);
}

export function activateModule(row: ModuleEntry): void {
  workspace.currentModule = row.key;
  const element = frameOf(row.key);
  if (element && !isLoaded(row, element)) {
    loadModuleFrame(row, true);
  } else if (element && !row.dual && workspace.loadingModules.has(row.key)) {
    showLoadingMask();
  }
  showModuleFrame(row.key);
  renderTabs();
  revealCurrentTab();
}

export function closeModule(key: string): void {
  const index = moduleTable.findIndex((row) => row.key === key);
  if (index < 0) return;
  workspace.closedModules.add(key);
  frameOf(key)?.classList.add('hidden');
  if (key === workspace.currentModule) {
    const next = nextOpenRowAfter(index);
    if (next) activateModule(next);
    else hideLoadingMask();
  }
  renderTabs();
}

function nextOpenRowAfter(index: number): ModuleEntry | undefined {
  for (let step = 1; step < moduleTable.length; step++) {
    const row = moduleTable[(index + step) % moduleTable.length];
    if (isModuleOpen(row.key)) return row;
  }
  return undefined;
}

export function reopenModule(key: string): void {
  const row = moduleRow(key);
  if (!row) return;
  workspace.closedModules.delete(key);
  activateModule(row);
}

function button(className: string, text: string, title?: string): HTMLButtonElement {
  const element = document.createElement('button');
  element.type = 'button';
  element.className = className;
  element.textContent = text;
  if (title !== undefined) element.title = title;
  return element;
}

function span(className: string, text: string): HTMLSpanElement {
  const element = document.createElement('span');
  element.className = className;
  element.textContent = text;
  return element;
}

export function renderTabs(): void {
  const strip = byId('moduleTabs');
  if (!strip) return;
  const plus = button('tab tab-plus', '＋', '打开更多工作台');
  plus.addEventListener('click', (event) => {
    event.stopPropagation();
    toggleTabMenu();
  });
  const tabs: HTMLElement[] = [plus];
  for (const row of moduleTable) {
    if (!isModuleOpen(row.key)) continue;
    const isCurrent = row.key === workspace.currentModule;
    const wrap = document.createElement('div');
    wrap.className = isCurrent ? 'tab-wrap active' : 'tab-wrap';
    const tab = button(isCurrent ? 'tab active' : 'tab', '');
    tab.setAttribute('data-key', row.key);
    tab.append(span('tab-ico', row.icon), span('tab-txt', row.label));
    tab.addEventListener('click', () => activateModule(row));
    const close = button('tab-close', '✕', '关闭 ' + row.label);
    close.addEventListener('click', (event) => {
      event.stopPropagation();
      closeModule(row.key);
    });
    wrap.append(tab, close);
    tabs.push(wrap);
  }
  // A rebuilt strip stays scrolled where the user left it.
  const scrolled = strip.scrollLeft;
  strip.replaceChildren(...tabs);
  strip.scrollLeft = scrolled;
}

/** Brings the current tab into view in a strip scrolled elsewhere. */
function revealCurrentTab(): void {
  const strip = byId('moduleTabs');
  const current = strip?.querySelector<HTMLElement>('.tab-wrap.active');
  if (strip && current) revealInStrip(strip, current);
}

function closeTabMenu(): void {
  byId('tabMenu')?.remove();
  window.clearTimeout(menuCloserTimer);
  menuCloserTimer = undefined;
  if (menuCloser) document.removeEventListener('mousedown', menuCloser);
  menuCloser = undefined;
}

/** Opens the menu of every module with its state at this moment, or closes it. */
export function toggleTabMenu(): void {
  if (byId('tabMenu')) {
    closeTabMenu();
    return;
  }
  const menu = document.createElement('div');
  menu.id = 'tabMenu';
  menu.className = 'tab-menu';
  for (const row of moduleTable) {
    const open = isModuleOpen(row.key);
    const line = document.createElement('div');
    line.className = open ? 'tab-menu-item on' : 'tab-menu-item';
    line.append(
      span('tab-menu-icon', row.icon),
      span('tab-menu-label', row.label),
      span('tab-menu-state', open ? '✓ 已打开' : '已关闭'),
    );
    line.addEventListener('click', () => {
      reopenModule(row.key);
      closeTabMenu();
    });
    menu.append(line);
  }
  document.body.append(menu);
  // A press on "＋" is left to its own click, so that a second click closes the menu.
  const closer = (event: MouseEvent) => {
    const target = event.target instanceof Element ? event.target : null;
    if (target && (menu.contains(target) || target.closest('.tab-plus'))) return;
    closeTabMenu();
  };
  menuCloserTimer = window.setTimeout(() => {
    menuCloserTimer = undefined;
    menuCloser = closer;
    document.addEventListener('mousedown', closer);
  }, menuCloserDelayMs);
}

/** Unloads a frame: its page stops (navigated to a blank document) and its address goes. */
function unloadFrame(frame: HTMLIFrameElement): void {
  if (!frame.hasAttribute('src')) return;
  frame.src = 'about:blank';
  frame.removeAttribute('src');
}

function showSubFrame(sub: string): void {
  for (const subTab of document.querySelectorAll<HTMLElement>('.quillex-subtab')) {
    subTab.classList.toggle('active', subTab.getAttribute('data-sub') === sub);
  }
  for (const frame of subFrames()) {
    frame.style.display = frame.getAttribute('data-sub') === sub ? '' : 'none';
  }
}

/** Logout and clear-login: every frame unloaded and hidden, tabs as at start. */
export function resetWorkspace(): void {
  for (const row of moduleTable) {
    const element = frameOf(row.key);
    if (!element) continue;
    if (row.dual) {
      element.removeAttribute('data-inited');
      subFrames().forEach(unloadFrame);
      showSubFrame('1');
    } else if (element instanceof HTMLIFrameElement) {
      unloadFrame(element);
    }
    element.classList.add('hidden');
    workspace.loadingModules.delete(row.key);
  }
  cancelStaggeredLoads();
  workspace.closedModules.clear();
  workspace.currentModule = moduleTable[0].key;
  renderTabs();
  revealCurrentTab();
}

/** Every single frame and both sub-frames, each with the key of its module. */
function framesWithKeys(): Array<[HTMLIFrameElement, string]> {
  const frames: Array<[HTMLIFrameElement, string]> = [];
  for (const row of moduleTable) {
    if (row.dual) {
      for (const frame of subFrames()) frames.push([frame, row.key]);
      continue;
    }
    const element = frameOf(row.key);
    if (element instanceof HTMLIFrameElement) frames.push([element, row.key]);
  }
  return frames;
}

// The blank document of an unloaded frame is no workbench page: its load is not one.
function isWorkbenchLoad(frame: HTMLIFrameElement): boolean {
  return frame.hasAttribute('src');
}

/** Start-up: the load handler of every frame and the dual host's sub-tabs. */
export function bindFrameLoads(): void {
  for (const [frame, key] of framesWithKeys()) {
    frame.addEventListener('load', () => {
      if (!isWorkbenchLoad(frame)) return;
      workspace.loadingModules.delete(key);
      hideLoadingMask();
      sendLoadMessages(frame);
    });
  }
  for (const subTab of document.querySelectorAll<HTMLElement>('.quillex-subtab')) {
    subTab.addEventListener('click', (event) => {
      event.stopPropagation();
      showSubFrame(subTab.getAttribute('data-sub') ?? '1');
    });
  }
}

export function watchFrameNetwork(frame: HTMLIFrameElement): void {
  frame.addEventListener('load', () => {
    if (isWorkbenchLoad(frame)) hideOfflineOverlay();
  });
  frame.addEventListener('error', showOfflineOverlay);
}

/** Start-up: the offline cover follows the frames and the window's connection. */
export function bindOfflineCover(): void {
  for (const [frame] of framesWithKeys()) watchFrameNetwork(frame);
  window.addEventListener('offline', showOfflineOverlay);
  window.addEventListener('online', hideOfflineOverlay);
}

