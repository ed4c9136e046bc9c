// The update dialog: offers the newer version that the shell announces and
// runs the confirmed update through the shell.
import { invoke_command, type AppEvent } from './bridge';
import { textOf } from './plain_text';
import { fieldOf } from './reply';
import { setDisplay, setText } from './elements';
import { byId } from './state';

const hideAfterDownloadMs = 1600;

let hideTimer: number | undefined;

export function showUpdateModal(): void {
  setDisplay('updModal', 'flex');
}

export function hideUpdateModal(): void {
  setDisplay('updModal', 'none');
}

/** Shows the state line (red when `isError`) and hides the buttons. */
export function setUpdateState(text: string, isError: boolean): void {
  const state = byId('updState');
  if (state) {
    state.classList.toggle('err', isError);
    state.style.display = 'block';
    state.textContent = text;
  }
  setDisplay('updBtns', 'none');
}

/** The text of a rejected command; the bridge rejects with the error text itself. */
function errorText(error: unknown): string {
  return error instanceof Error ? error.message : textOf(error);
}

/**
 * Runs the confirmed update. A successful update normally ends the program
 * before any answer arrives. An empty answer means the shell found no newer
 * release any more: nothing was downloaded, so the dialog says so and offers
 * its buttons again.
 */
async function confirmUpdate(): Promise<void> {
  setUpdateState('⏳ 正在下载升级包，请稍候…', false);
  let version: unknown;
  try {
    version = await invoke_command('confirm_update');
  } catch (error) {
    setUpdateState('⚠️ 下载升级失败：' + errorText(error), true);
    setDisplay('updBtns', 'flex');
    return;
  }
  if (typeof version !== 'string' || version === '') {
    setUpdateState('ℹ️ 当前已是最新版本，无需升级。', false);
    setDisplay('updBtns', 'flex');
    return;
  }
  setUpdateState('✅ 升级包已下载完成，应用将自动重启完成升级。', false);
  window.clearTimeout(hideTimer);
  hideTimer = window.setTimeout(hideUpdateModal, hideAfterDownloadMs);
}

/** Listener of "update-available": fills the dialog afresh and shows it. */
export function onUpdateAvailable(event: AppEvent): void {
  const version = textOf(fieldOf(event, 'payload'));
  setText('updTitle', version ? '发现新版本 v' + version : '发现新版本');
  setText('updVer', version ? '最新版本号：' + version : '正在检查更新…');
  setDisplay('updState', 'none');
  setDisplay('updBtns', 'flex');
  showUpdateModal();
  // Single handlers: a later event replaces them rather than adding more.
  const later = byId('updLater');
  if (later) later.onclick = hideUpdateModal;
  const go = byId('updGo');
  if (go) go.onclick = () => void confirmUpdate();
}

/** Start-up: binds the close button; closing never cancels a running confirmation. */
export function bindUpdateDialog(): void {
  byId('updClose')?.addEventListener('click', hideUpdateModal);
}
