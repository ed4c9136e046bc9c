import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { element, loadPageDocument, recordFramePosts } from './page_document';
import { setComputeMode } from '../src/compute_mode';
import { scheduleShowMessages, sendLoadMessages } from '../src/frame_posts';

const apiOrigin = 'https://api.test';
const siteOrigin = 'https://site.test';

beforeEach(() => {
  loadPageDocument();
  localStorage.clear();
  setComputeMode('cloud');
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('sends on show and load', () => {
  it('show A, then B 100 ms later: A at 360/400 ms, B at 460/500 ms', () => {
    vi.useFakeTimers({ now: 0 });
    const posts = recordFramePosts(['frame-ide', 'frame-help']);
    scheduleShowMessages(element('frame-ide'));
    vi.advanceTimersByTime(100);
    scheduleShowMessages(element('frame-help'));
    vi.advanceTimersByTime(1000);
    expect(posts).toEqual([
      ['frame-ide', { type: 'jiv-tab-active' }, apiOrigin, 360],
      ['frame-ide', { type: 'jiv-power', mode: 'cloud' }, apiOrigin, 400],
      ['frame-help', { type: 'jiv-tab-active' }, siteOrigin, 460],
      ['frame-help', { type: 'jiv-power', mode: 'cloud' }, siteOrigin, 500],
    ]);
  });

  it('a load sends shell-ready at once and the mode of 400 ms later', () => {
    vi.useFakeTimers({ now: 0 });
    const posts = recordFramePosts(['quillex-sub-2']);
    sendLoadMessages(element('quillex-sub-2'));
    vi.advanceTimersByTime(399);
    setComputeMode('local');
    vi.advanceTimersByTime(1);
    expect(posts).toEqual([
      ['quillex-sub-2', { type: 'jiv-shell-ready' }, siteOrigin, 0],
      ['quillex-sub-2', { type: 'jiv-power', mode: 'local' }, siteOrigin, 400],
    ]);
  });

  it('the dual host and a missing element receive nothing and raise nothing', () => {
    vi.useFakeTimers();
    const posts = recordFramePosts(['quillex-sub-1', 'quillex-sub-2']);
    scheduleShowMessages(element('frame-quillex'));
    sendLoadMessages(null);
    vi.advanceTimersByTime(1000);
    expect(posts).toEqual([]);
  });
});
