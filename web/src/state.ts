// State shared by the page's modules: the session values, the module table and
// the frame lookups. Each module owns its own timers; only what several modules
// read lives here.
import { apiOrigin, siteOrigin } from './build_settings';

/** The stored session. Other modules read these values, never local storage. */
export const session = {
  token: '',
  userId: '',
  displayId: '',
};

export const storageKeys = {
  token: 'jiv_token',
  userId: 'jiv_uid',
  displayId: 'jiv_zid',
} as const;

export interface SubModuleEntry {
  key: number;
  label: string;
  url: string;
}

export interface ModuleEntry {
  key: string;
  icon: string;
  label: string;
  desc: string;
  tag: string;
  tagCls: string;
  url: string;
  dual?: boolean;
  sub?: SubModuleEntry[];
}

/** The workbenches in tab order (also the order of loading and of the menu). */
export const moduleTable: readonly ModuleEntry[] = [
  { key: 'ide', icon: '📖', label: '画书·TTS', desc: '剧本精标 · 情绪 · 配音 · 画书合成', tag: '云端', tagCls: 'net', url: apiOrigin + '/script-ide-pc.html' },
  { key: 'llm', icon: '🧩', label: '渲染·LLM', desc: '单集情绪分析 · 插图提示词', tag: '云端', tagCls: 'net', url: apiOrigin + '/llm-workbench.html' },
  { key: 'img', icon: '🎨', label: '生图·ILUS', desc: '场景插图生成 · 万相', tag: '云端', tagCls: 'net', url: apiOrigin + '/image-workbench.html' },
  { key: 'music', icon: '🎵', label: '背景MUSIC', desc: 'brevik 纯音乐 · 背景配乐', tag: '云端', tagCls: 'net', url: apiOrigin + '/music-workbench.html' },
  { key: 'ebook', icon: '🎧', label: '音频·EBOOK', desc: '音频藏书管理 · 播放 · 下载', tag: '云端', tagCls: 'net', url: apiOrigin + '/ebook-workbench.html' },
  {
    key: 'quillex', icon: '📨', label: 'Quillex', desc: 'Quillin·版权获得 / Quillout·生成变现', tag: '云端', tagCls: 'net',
    url: siteOrigin + '/shouquan/', dual: true,
    sub: [
      { key: 1, label: '📥 Quillin · 版权获得', url: siteOrigin + '/shouquan/' },
      { key: 2, label: '📤 Quillout · 生成变现', url: siteOrigin + '/fabu/' },
    ],
  },
  { key: 'help', icon: '❓', label: '帮助', desc: '生成一本画书 · 图文教程', tag: '云端', tagCls: 'net', url: siteOrigin + '/help.html' },
];

function originOf(address: string): string {
  try {
    return new URL(address).origin;
  } catch {
    return '';
  }
}

/** Origins from which frame messages are accepted and to which they are posted. */
export const frameOrigins: readonly string[] = [
  ...new Set(
    moduleTable.flatMap((row) => [row.url, ...(row.sub ?? []).map((sub) => sub.url)]).map(originOf).filter(Boolean),
  ),
];

export function moduleRow(key: string): ModuleEntry | undefined {
  return moduleTable.find((row) => row.key === key);
}

/** The module's element: a frame, or the dual host; null when missing. */
export function frameOf(key: string): HTMLElement | null {
  return document.getElementById('frame-' + key);
}

/** The dual host's sub-frames, in the order of its sub-rows. */
export function subFrames(): HTMLIFrameElement[] {
  return ['quillex-sub-1', 'quillex-sub-2']
    .map((id) => document.getElementById(id))
    .filter((element): element is HTMLIFrameElement => element instanceof HTMLIFrameElement);
}

/**
 * The origin of the module address behind a frame element (a single frame or a
 * sub-frame); empty for anything else. Messages to a frame name this origin.
 */
export function frameOriginOf(element: Element | null): string {
  if (!element) return '';
  if (element.classList.contains('quillex-iframe')) {
    const sub = moduleRow('quillex')?.sub?.find((entry) => String(entry.key) === element.getAttribute('data-sub'));
    return sub ? originOf(sub.url) : '';
  }
  const row = moduleRow(element.getAttribute('data-key') ?? '');
  return row && !row.dual ? originOf(row.url) : '';
}

/**
 * Posts a message to a frame element's window with the frame's module origin as
 * target. Does nothing for a missing element, one without a window, or a frame
 * of no module; posting errors are swallowed.
 */
export function postToFrame(element: Element | null, message: Record<string, unknown>): void {
  if (!(element instanceof HTMLIFrameElement)) return;
  const target = element.contentWindow;
  const origin = frameOriginOf(element);
  if (!target || !origin) return;
  try {
    target.postMessage(message, origin);
  } catch {
    // The frame may have navigated away or gone; the message is dropped.
  }
}

/** The element with the given id, typed; null when missing. */
export function byId<T extends HTMLElement = HTMLElement>(id: string): T | null {
  return document.getElementById(id) as T | null;
}
