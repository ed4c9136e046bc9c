import { beforeEach, describe, expect, it } from 'vitest';
import { computeMode, initComputeMode, sendComputeMode, setComputeMode } from '../src/compute_mode';
import { bindCreditCentre } from '../src/credits';
import { element, loadPageDocument, recordFramePosts } from './page_document';

const singleFrames = ['frame-ide', 'frame-llm', 'frame-img', 'frame-music', 'frame-ebook', 'frame-help'];
const allFrames = [...singleFrames, 'quillex-sub-1', 'quillex-sub-2'];

function start(stored: string | null): void {
  loadPageDocument();
  localStorage.clear();
  if (stored !== null) localStorage.setItem('jiv_compute_mode', stored);
  initComputeMode();
  bindCreditCentre();
}

function controls() {
  const select = element<HTMLSelectElement>('netState');
  return {
    select: select.value,
    online: select.classList.contains('online'),
    offline: select.classList.contains('offline'),
    localOn: element('coinPowerLocal').classList.contains('on'),
    cloudOn: element('coinPowerCloud').classList.contains('on'),
  };
}

describe('stored mode at start-up', () => {
  it.each([
    [null, 'cloud', { select: 'cloud', online: true, offline: false, localOn: false, cloudOn: true }],
    ['', 'cloud', { select: 'cloud', online: true, offline: false, localOn: false, cloudOn: true }],
    ['local', 'local', { select: 'local', online: false, offline: true, localOn: true, cloudOn: false }],
    ['gpu', 'gpu', { select: 'cloud', online: false, offline: false, localOn: false, cloudOn: false }],
  ])('%j gives %s', (stored, mode, shown) => {
    start(stored);
    expect(computeMode).toBe(mode);
    expect(controls()).toEqual(shown);
  });

  it('an odd stored value is what the frames receive', () => {
    start('gpu');
    const posts = recordFramePosts(['frame-llm']);
    sendComputeMode(element('frame-llm'));
    expect(posts.map(([, message]) => message)).toEqual([{ type: 'jiv-power', mode: 'gpu' }]);
  });
});

describe('choosing a mode', () => {
  beforeEach(() => start('gpu'));

  it('the select stores, marks both controls and broadcasts to the six single frames only', () => {
    const posts = recordFramePosts(allFrames);
    const select = element<HTMLSelectElement>('netState');
    select.value = 'local';
    select.dispatchEvent(new Event('change'));
    expect(localStorage.getItem('jiv_compute_mode')).toBe('local');
    expect(controls()).toEqual({ select: 'local', online: false, offline: true, localOn: true, cloudOn: false });
    expect(posts.map(([id, message, origin]) => [id, message, origin])).toEqual(
      ['frame-ide', 'frame-llm', 'frame-img', 'frame-music', 'frame-ebook'].map((id) => [id, { type: 'jiv-power', mode: 'local' }, 'https://api.test'])
        .concat([['frame-help', { type: 'jiv-power', mode: 'local' }, 'https://site.test']]),
    );
  });

  it('the credit centre buttons choose too, and the same choice again still writes and broadcasts', () => {
    element('coinPowerCloud').click();
    expect(controls()).toEqual({ select: 'cloud', online: true, offline: false, localOn: false, cloudOn: true });
    localStorage.removeItem('jiv_compute_mode');
    const posts = recordFramePosts(singleFrames);
    element('coinPowerCloud').click();
    expect(localStorage.getItem('jiv_compute_mode')).toBe('cloud');
    expect(posts).toHaveLength(6);
    element('coinPowerLocal').click();
    expect(computeMode).toBe('local');
  });

  it('keeps working when storage refuses the write', () => {
    const setItem = Storage.prototype.setItem;
    Storage.prototype.setItem = () => {
      throw new DOMException('full', 'QuotaExceededError');
    };
    try {
      expect(() => setComputeMode('local')).not.toThrow();
      expect(computeMode).toBe('local');
    } finally {
      Storage.prototype.setItem = setItem;
    }
  });
});
