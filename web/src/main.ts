// Start-up of the page's script. A module script runs once, after the whole
// document has been parsed, so every element exists here. The steps run in a
// fixed order; later steps rely on what earlier ones bound.
import './style.css';
import { get_app_version, listen_app_event } from './bridge';
import { initComputeMode } from './compute_mode';
import { bindCreditCentre, refreshBalance } from './credits';
import { bindDeductDialog, onFrameMessage } from './frame_messages';
import {
  bindLoginButtons,
  hasStoredSession,
  loadStoredSession,
  refreshProfile,
  setLoggedIn,
  startPairing,
} from './pairing';
import { bindUpdateDialog, onUpdateAvailable } from './update_dialog';
import { byId } from './state';
import { bindTabStripWheel } from './tab_strip';
import { bindFrameLoads, bindOfflineCover, enterWorkspace, renderTabs } from './workspace';

const documentTitle = 'Olvane工具 · Pemmel画书';

// Steps 1 and 2: the tables are module constants; the stored session is read once.
loadStoredSession();
// Step 3: the compute-mode select.
initComputeMode();
// Step 4: the credit centre, its plans and the mode buttons.
bindCreditCentre();
// Step 5: the deduction dialog.
bindDeductDialog();
// Step 6: messages from the workbench frames.
window.addEventListener('message', onFrameMessage);
// Steps 7 and 8: frame loads and the offline cover.
bindFrameLoads();
bindOfflineCover();
// Step 9: the account buttons.
bindLoginButtons();
// Step 10, and the strip's wheel.
renderTabs();
const tabStrip = byId('moduleTabs');
if (tabStrip) bindTabStripWheel(tabStrip);
// Step 11: the title carries the version once it is known; a failure keeps the head's title.
get_app_version().then(
  (version) => {
    document.title = documentTitle + ' v' + String(version);
  },
  () => {},
);
// Step 12: whatever is stored opens the workspace, unverified.
if (hasStoredSession()) {
  setLoggedIn(true);
  void refreshProfile();
  enterWorkspace();
  void refreshBalance();
} else {
  setLoggedIn(false);
  void startPairing();
}
// Step 13: the update dialog; without a subscription no update is offered.
bindUpdateDialog();
listen_app_event('update-available', onUpdateAvailable).catch(() => {});
