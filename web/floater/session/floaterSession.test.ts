import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createFloaterSession } from './floaterSession';
import { createFloaterStore, type FloaterState } from '../state/floaterStore';
import { AUTO_SAVE_DELAY_MS } from '../report/editing';

function setUp() {
  const store = createFloaterStore();
  const updateReport = vi.fn(async () => ({}));
  const session = createFloaterSession({
    store,
    generation: { reports: { updateReport, getReportVersions: vi.fn(async () => ({ versions: [] })) } as never },
    modes: { invoke: vi.fn(async () => null), analytics: { newReportStarted: vi.fn() } },
  });
  return { store, session, updateReport, state: () => store.getState() };
}

const reportCase: Partial<FloaterState> = {
  mode: 'report',
  insertionTarget: 'report',
  panelTab: 'report',
  transcript: 'src',
  reportSourceText: 'src',
  reportText: 'IMPRESSION:\nNormal.',
  reportCaret: 11,
  currentReport: { report_id: 7 },
};

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('placeDictation: the one road for final dictated words', () => {
  it.each([
    ['the report tab with its caret', {}, 'report'],
    ['the Dictation tab shown', { panelTab: 'dictation' as const }, 'transcript'],
    ['the caret in the transcript', { insertionTarget: 'transcript' as const }, 'transcript'],
    ['a report still being written', { generating: true }, 'transcript'],
    ['the bubble', { mode: 'expanded' as const }, 'transcript'],
  ])('%s → %s', (_name, patch, where) => {
    const t = setUp();
    t.state().set({ ...reportCase, ...patch });
    t.session.placeDictation('nothing acute');
    if (where === 'report') {
      expect(t.state()).toMatchObject({ reportText: 'IMPRESSION: nothing acute\nNormal.', reportCaret: 25, transcript: 'src; nothing acute' });
    } else {
      expect(t.state().reportText).toBe('IMPRESSION:\nNormal.');
      expect(t.state().transcript).not.toBe('src');
    }
  });

  it('a dictated insertion is saved and undone like a typed edit, but not while an old version is shown', async () => {
    const t = setUp();
    t.state().set(reportCase);
    t.session.placeDictation('nothing acute');
    await vi.advanceTimersByTimeAsync(AUTO_SAVE_DELAY_MS);
    expect(t.updateReport).toHaveBeenCalledExactlyOnceWith(7, { restructure_report: 'IMPRESSION: nothing acute\nNormal.' });
    t.session.report.undo();
    expect(t.state().reportText).toBe('IMPRESSION:\nNormal.');
    expect(t.state().editCount).toBe(0);

    // The undo's own save goes out before the old version is shown.
    await t.session.report.flushSave();
    t.updateReport.mockClear();
    t.session.panel.getState().set({ viewingVersionId: 3 });
    t.session.placeDictation('more');
    await vi.advanceTimersByTimeAsync(AUTO_SAVE_DELAY_MS * 2);
    expect(t.updateReport).not.toHaveBeenCalled();
  });
});
