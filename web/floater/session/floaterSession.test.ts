import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createFloaterSession } from './floaterSession';
import { createFloaterStore, type FloaterState } from '../state/floaterStore';
import { AUTO_SAVE_DELAY_MS } from '../../core/reports';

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
    t.session.panel.getState().set({
      versions: [
        { version_id: 3, version_number: 1, created_at: '', content: 'OLD' },
        { version_id: 4, version_number: 2, created_at: '', content: 'IMPRESSION:\nNormal.' },
      ],
    });
    t.session.report.selectVersion(3);
    t.session.placeDictation('more');
    await vi.advanceTimersByTimeAsync(AUTO_SAVE_DELAY_MS * 2);
    expect(t.updateReport).not.toHaveBeenCalled();
  });
});

describe('the regeneration inside the session', () => {
  const BEFORE = 'CT BRAIN\n\nFINDINGS:\nOld line.\nKept line.\n\nIMPRESSION:\nNormal.';
  type Handlers = { onChangeAnalysis?: (d: object) => void; onSectionComplete?: (d: object) => void; onDone: (d: object) => void };

  function regenSetUp() {
    const store = createFloaterStore();
    const updateReport = vi.fn(async () => ({}));
    let surgicalHandlers: Handlers | null = null;
    let release: () => void = () => {};
    const surgicalRegenerateStream = vi.fn((_i: string, _id: number, _u: string, h: Handlers) => {
      surgicalHandlers = h;
      return new Promise<void>((resolve) => (release = resolve));
    });
    const analytics = new Proxy({}, { get: () => vi.fn() });
    const session = createFloaterSession({
      store,
      generation: {
        reports: { updateReport, getReportVersions: vi.fn(async () => ({ versions: [] })), surgicalRegenerateStream, generateReportStream: vi.fn(() => new Promise(() => {})) } as never,
        validator: { validateReport: vi.fn(async () => []) },
        analytics: analytics as never,
        emit: vi.fn(async () => {}),
      },
      modes: { invoke: vi.fn(async () => null), analytics: { newReportStarted: vi.fn() } },
      regeneration: { postEvent: vi.fn(async () => ({})) },
    });
    session.attachPage(() => ({ userId: 'u1', dictation: { isRecording: false, stopForGeneration: async () => {} } }));
    store.getState().set({ ...reportCase, reportText: BEFORE, transcript: 'src; drop the old line', currentReport: { report_id: 7, template: { id: 1 } } });
    const stream = () => surgicalHandlers as unknown as Handlers;
    // The stand-in's answer: FINDINGS without the old line.
    const answer = () => {
      stream().onChangeAnalysis?.({ execution_path: 'surgical', affected_sections: ['FINDINGS'] });
      stream().onSectionComplete?.({ section: 'FINDINGS', content: 'Kept line.' });
    };
    return { store, session, updateReport, surgicalRegenerateStream, answer, stream, release: () => release() };
  }

  it('an edit while the removed line shows saves the text without it; sign-out forgets the marks', async () => {
    const t = regenSetUp();
    const run = t.session.regeneration.updateReport();
    await vi.advanceTimersByTimeAsync(0);
    expect(t.surgicalRegenerateStream).toHaveBeenCalledWith('drop the old line', 7, 'u1', expect.anything());
    t.answer();
    t.stream().onDone({ report_id: 7 });
    t.release();
    await run;
    const shown = t.session.regeneration.shownText();
    expect(shown).toContain('Old line.');
    expect(t.store.getState().reportText).not.toContain('Old line.');

    // The editor hands back what it shows, with the removed line, plus the user's typing.
    t.session.report.edit(shown.replace('Kept line.', 'Kept line, edited.'));
    const kept = t.store.getState().reportText;
    expect(kept).toMatch(/FINDINGS:\nKept line, edited\.\n/);
    expect(kept).not.toContain('Old line.');
    await vi.advanceTimersByTimeAsync(AUTO_SAVE_DELAY_MS);
    expect(t.updateReport).toHaveBeenLastCalledWith(7, { restructure_report: kept });
    // The edit holds the marks until the editor loses the focus; sign-out drops them too.
    expect(t.session.regeneration.settling).toBe(true);
    t.session.forget();
    expect(t.session.regeneration.settling).toBe(false);
    expect(t.session.regeneration.view.getState().displayText).toBeNull();
  });

  it('a new Generate silences a regeneration still streaming: its late sections change nothing', async () => {
    const t = regenSetUp();
    const run = t.session.regeneration.updateReport();
    await vi.advanceTimersByTimeAsync(0);
    // The regeneration is taken as over (a stuck stream): Generate starts a new report.
    t.store.getState().set({ generating: false, transcript: 'ct chest', reportSourceText: '' });
    const generate = t.session.generation.handleGenerate({ userId: 'u1', dictation: { stopForGeneration: async () => {} } });
    await vi.advanceTimersByTimeAsync(0);
    t.answer();
    t.stream().onDone({ report_id: 7 });
    t.release();
    await run;
    expect(t.store.getState().reportText).toBe('');
    expect(t.session.regeneration.settling).toBe(false);
    expect(t.store.getState().generating).toBe(true);
    void generate;
  });
});

describe('Generate and the microphone it stops', () => {
  type Handlers = { onReportShell: (d: object) => void; onObservationLine: (d: object) => void };

  // A fresh release module: a Generate of another case here may still hold it.
  async function generateSetUp(stream: (h: Handlers) => Promise<void>) {
    vi.resetModules();
    const { createFloaterSession } = await import('./floaterSession');
    const { createFloaterStore } = await import('../state/floaterStore');
    const { releaseTracks } = await import('../../dictation/trackRelease');
    const store = createFloaterStore();
    const session = createFloaterSession({
      store,
      generation: {
        reports: {
          updateReport: vi.fn(async () => ({})),
          getReportVersions: vi.fn(async () => ({ versions: [] })),
          generateReportStream: vi.fn((_t: string, _u: string, h: Handlers) => stream(h)),
        } as never,
        validator: { validateReport: vi.fn(async () => []) },
        analytics: new Proxy({}, { get: () => vi.fn() }) as never,
        emit: vi.fn(async () => {}),
        templates: { getTemplates: vi.fn(async () => []), getSystemTemplates: vi.fn(async () => ({ templates: [], total: 0 })) } as never,
      },
      modes: { invoke: vi.fn(async () => null), analytics: { newReportStarted: vi.fn() }, readWindow: async () => Promise.reject(new Error('none')) },
    });
    store.getState().set({ mode: 'expanded', transcript: 'ct brain plain' });
    const mic = { enabled: true, stops: 0, stop: () => (mic.stops += 1) };
    // The dictation stop mutes the microphone and leaves its stopping to the release.
    const dictation = { stopForGeneration: async () => releaseTracks([mic as unknown as MediaStreamTrack], 'next-task') };
    const run = session.generation.handleGenerate({ userId: 'u1', dictation });
    return { mic, run, store };
  }

  it('keeps the muted tracks until the report\'s heading and first line show, then stops them', async () => {
    let handlers: Handlers | null = null;
    const t = await generateSetUp((h) => {
      handlers = h;
      return new Promise(() => {});
    });
    await vi.advanceTimersByTimeAsync(0);
    const h = handlers as unknown as Handlers;
    h.onReportShell({ prose: 'CT BRAIN' });
    h.onObservationLine({ content: 'Ventricles normal.' });
    h.onObservationLine({ content: 'No shift.' });
    await vi.advanceTimersByTimeAsync(0);
    expect(t.store.getState().reportText).toBe('CT BRAIN\n\nOBSERVATIONS:');
    expect([t.mic.enabled, t.mic.stops]).toEqual([false, 0]);
    await vi.advanceTimersByTimeAsync(54);
    expect(t.mic.stops).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(t.store.getState().reportText).toBe('CT BRAIN\n\nOBSERVATIONS:\nVentricles normal.');
    await vi.advanceTimersByTimeAsync(1);
    expect(t.mic.stops).toBe(1);
  });

  it('a run that fails before any line lets them go when it ends', async () => {
    const t = await generateSetUp(() => Promise.reject(new Error('stream refused')));
    await vi.advanceTimersByTimeAsync(100);
    await t.run;
    expect(t.mic.stops).toBe(1);
  });
});
