import { describe, it, expect, vi, beforeEach, afterEach } from 'vitest';
import { createReportDocument, type ReportDocumentState } from './reportDocument';

// A surface with one text on screen and a store that answers each save in turn: 'ok' or 'fail'.
function surface(answers: Array<'ok' | 'fail'> = []) {
  let shown = '';
  const saves: Array<[number, string]> = [];
  const store = new Map<number, string>();
  const save = vi.fn(async (id: number, text: string) => {
    saves.push([id, text]);
    if ((answers.shift() ?? 'ok') === 'fail') throw new Error('503');
    store.set(id, text);
  });
  const doc = createReportDocument({ getText: () => shown, showText: (t) => (shown = t), save, log: () => {} });
  const type = (t: string) => {
    shown = t;
    doc.edited();
  };
  // A report loaded as the store holds it.
  const load = (id: number, text: string) => {
    shown = text;
    doc.open(id, text);
  };
  return { doc, saves, store, type, load, shown: () => shown, state: (): ReportDocumentState => doc.getState() };
}

describe('report document', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('saves 1.5 s after the last change, the text as it stands then', async () => {
    const t = surface();
    t.load(7, 'A');
    t.type('AB');
    await vi.advanceTimersByTimeAsync(1000);
    t.type('ABC');
    await vi.advanceTimersByTimeAsync(1499);
    expect(t.saves).toEqual([]);
    expect(t.state().unsaved).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(t.saves).toEqual([[7, 'ABC']]);
    expect(t.state()).toMatchObject({ unsaved: false, problem: null });
  });

  it.each([
    ['a text equal to the stored one', 'A', []],
    ['an edit undone before the save', 'A', []],
    ['a changed text', 'AB', [[7, 'AB']]],
  ])('the baseline: %s', async (_name, finalText, sent) => {
    const t = surface();
    t.load(7, 'A');
    t.type('AB');
    t.type(finalText);
    await vi.advanceTimersByTimeAsync(1500);
    expect(t.saves).toEqual(sent);
    expect(await t.doc.flush()).toBe(true);
  });

  it('a text sent on its way counts as stored: editing back to the older text sends it again', async () => {
    const t = surface();
    t.load(7, 'A');
    t.type('B');
    await vi.advanceTimersByTimeAsync(1500);
    t.type('A');
    await vi.advanceTimersByTimeAsync(1500);
    expect(t.saves).toEqual([[7, 'B'], [7, 'A']]);
    expect(t.store.get(7)).toBe('A');
  });

  it.each([
    ['succeeds', 'ok' as const],
    ['fails', 'fail' as const],
  ])('starting a run sends the waiting save first, then no save goes until it ends (the run %s)', async (_n, end) => {
    const t = surface();
    t.load(7, 'A');
    t.type('A fix');
    const run = await t.doc.startRun('surgical');
    expect(run).not.toBeNull();
    expect(t.saves).toEqual([[7, 'A fix']]);
    expect(run!.textBefore).toBe('A fix');
    expect(t.state().run).toBe('surgical');
    // The run rewrites the text; nothing of it is saved by the document.
    t.type('');
    await vi.advanceTimersByTimeAsync(5000);
    expect(t.saves).toHaveLength(1);
    if (end === 'ok') {
      t.type('A fix rewritten');
      run!.finish();
      expect(t.state()).toMatchObject({ run: null, problem: null });
      expect(t.saves).toHaveLength(1);
    } else {
      await run!.fail();
      // The text before the run is shown and stored again, and the surface is told.
      expect(t.shown()).toBe('A fix');
      expect(t.saves.at(-1)).toEqual([7, 'A fix']);
      expect(t.state()).toMatchObject({ run: null, problem: { kind: 'runFailed', run: 'surgical', stored: true } });
    }
  });

  it('a run whose waiting save cannot be stored does not start, and says the text is not stored', async () => {
    const t = surface(['fail']);
    t.load(7, 'A');
    t.type('A fix');
    expect(await t.doc.startRun('rebuild')).toBeNull();
    expect(t.state()).toMatchObject({ run: null, unsaved: true, problem: { kind: 'saveFailed' } });
    // The next try goes out again.
    expect(await t.doc.startRun('rebuild')).not.toBeNull();
    expect(t.saves).toEqual([[7, 'A fix'], [7, 'A fix']]);
  });

  it('one run at a time; a failed run whose restore cannot be stored says so', async () => {
    const t = surface(['fail']);
    t.load(7, 'A');
    const run = await t.doc.startRun('rebuild');
    expect(await t.doc.startRun('surgical')).toBeNull();
    t.type('');
    await run!.fail();
    expect(t.shown()).toBe('A');
    expect(t.state()).toMatchObject({ problem: { kind: 'runFailed', run: 'rebuild', stored: false }, unsaved: true });
    // Leaving tries once more and answers whether the store holds it.
    expect(await t.doc.leave()).toBe(true);
    expect(t.saves.at(-1)).toEqual([7, 'A']);
  });

  it('a viewed version is never saved into the latest; leaving returns to the latest', async () => {
    const t = surface();
    t.load(7, 'latest');
    t.type('latest edited');
    t.doc.viewVersion(3, 'version one');
    // The waiting save went with the latest text before the version showed.
    await vi.advanceTimersByTimeAsync(0);
    expect(t.saves).toEqual([[7, 'latest edited']]);
    expect(t.state().viewingVersionId).toBe(3);
    t.type('version one typed');
    await vi.advanceTimersByTimeAsync(3000);
    expect(await t.doc.flush()).toBe(true);
    expect(t.saves).toEqual([[7, 'latest edited']]);
    expect(await t.doc.leave()).toBe(true);
    expect(t.shown()).toBe('latest edited');
    expect(t.state().viewingVersionId).toBeNull();
  });

  it('a run started while a version is viewed works on the latest', async () => {
    const t = surface();
    t.load(7, 'latest');
    t.doc.viewVersion(3, 'version one');
    const run = await t.doc.startRun('rebuild');
    expect(run!.textBefore).toBe('latest');
    expect(t.shown()).toBe('latest');
    t.type('');
    await run!.fail();
    expect(t.saves).toEqual([[7, 'latest']]);
  });

  it('a failed save is said, kept unsaved and tried again by leave(); leave() answers false while it still fails', async () => {
    const t = surface(['fail', 'fail', 'ok']);
    t.load(7, 'A');
    t.type('AB');
    await vi.advanceTimersByTimeAsync(1500);
    expect(t.state()).toMatchObject({ unsaved: true, problem: { kind: 'saveFailed' } });
    expect(await t.doc.leave()).toBe(false);
    expect(await t.doc.leave()).toBe(true);
    expect(t.saves).toEqual([[7, 'AB'], [7, 'AB'], [7, 'AB']]);
    expect(t.state()).toMatchObject({ unsaved: false, problem: null });
  });

  it('saves go one after another; only the last one decides what the report holds', async () => {
    const t = surface(['fail', 'ok']);
    t.load(7, 'A');
    t.type('B');
    const first = t.doc.flush();
    t.type('C');
    const second = t.doc.flush();
    expect(await first).toBe(false);
    expect(await second).toBe(true);
    expect(t.state()).toMatchObject({ unsaved: false, problem: null });
  });

  it('another report: a save still waiting goes to its own report with its own text; a run of the old one is dead', async () => {
    const t = surface();
    t.load(7, 'A');
    const run = await t.doc.startRun('surgical');
    t.doc.open(8, null);
    expect(run!.live()).toBe(false);
    t.type('eight');
    t.doc.open(9, null);
    t.type('nine');
    await vi.advanceTimersByTimeAsync(1500);
    expect(t.saves).toEqual([[8, 'eight'], [9, 'nine']]);
    run!.finish();
    expect(t.state().run).toBeNull();
  });

  it('close() forgets the report and sends nothing', async () => {
    const t = surface();
    t.load(7, 'A');
    t.type('AB');
    t.doc.close();
    await vi.advanceTimersByTimeAsync(3000);
    expect(t.saves).toEqual([]);
    expect(t.state()).toMatchObject({ reportId: 0, unsaved: false });
  });

  it('holds() tells the stored text from an edit, a text on its way counting as stored and a failed one not', async () => {
    const t = surface(['fail']);
    expect(t.doc.holds('')).toBe(false);
    t.load(7, 'A');
    expect([t.doc.holds('A'), t.doc.holds('AB')]).toEqual([true, false]);
    const failing = t.doc.store('AB');
    expect(t.doc.holds('AB')).toBe(true);
    await expect(failing).rejects.toThrow();
    expect([t.doc.holds('A'), t.doc.holds('AB')]).toEqual([false, false]);
    await t.doc.store('AB');
    expect(t.doc.holds('AB')).toBe(true);
  });
});
