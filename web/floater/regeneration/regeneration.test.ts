import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createReportDocument, type StreamHandlers } from '../../core/reports';
import { createRegeneration, SETTLE_MS, type CasePatch, type RegenerationCase, type RegenerationDeps } from './regeneration';
import { instructionFrom, showsUpdateReport } from './instruction';

const REPORT = 'CT ABDOMEN\n\nFINDINGS:\nLiver is normal.\nNo renal cyst.\n\nIMPRESSION:\nNormal study.';

type Ev = [kind: string, ...args: unknown[]];

/** A case, a panel and streams that play the given events. */
function rig(opts: { surgical?: Ev[]; full?: Ev[]; template?: number | null; recording?: boolean; fullRejects?: boolean; saysOnStop?: string; saveFails?: boolean } = {}) {
  const c: RegenerationCase & CasePatch = {
    transcript: 'ct abdomen normal; add a 5 mm cyst in the left kidney',
    reportSourceText: 'ct abdomen normal',
    currentReport: { report_id: 7, template: opts.template === null ? { mod_study_name: 'CT Abdomen' } : { id: opts.template ?? 3, mod_study_name: 'CT Abdomen' } },
    reportText: REPORT,
    generating: false,
    regenerationCount: 0,
  };
  const panel: Record<string, unknown> = {};
  const calls: Array<[string, ...unknown[]]> = [];
  let recording = opts.recording ?? false;
  const play = (events: Ev[], h: StreamHandlers) => {
    for (const [kind, a, b] of events) {
      if (kind === 'change_analysis') h.onChangeAnalysis?.(a as Record<string, unknown>);
      else if (kind === 'section_complete') h.onSectionComplete?.(a as Record<string, unknown>);
      else if (kind === 'node') h.onNodeComplete(a as string, b as Record<string, unknown>);
      else if (kind === 'redirect') h.onFullRebuildRedirect?.();
      else if (kind === 'done') h.onDone(a as Record<string, unknown>);
      else if (kind === 'error') h.onError(a as string);
      else if (kind === 'peek') (a as () => void)();
    }
  };
  // The report as stored: what the document saved last.
  const document = createReportDocument({
    getText: () => c.reportText,
    showText: (reportText) => Object.assign(c, { reportText }),
    save: async (id, text) => {
      calls.push(['save', id, text]);
      if (opts.saveFails) throw new Error('HTTP 503');
    },
    log: () => {},
  });
  document.open(7, REPORT);
  const deps: RegenerationDeps = {
    document,
    reports: {
      surgicalRegenerateStream: async (instruction, id, user, h) => {
        calls.push(['surgical', instruction, id, user]);
        play(opts.surgical ?? [], h);
      },
      fullRegenerateStream: async (id, user, templateId, h) => {
        calls.push(['full', id, user, templateId]);
        if (opts.fullRejects) throw new Error('HTTP 500');
        play(opts.full ?? [], h);
      },
    },
    getCase: () => c,
    setCase: (p) => Object.assign(c, p),
    setPanel: (p) => Object.assign(panel, p),
    userId: () => 'uid-1',
    dictation: {
      isRecording: () => recording,
      stopFully: async () => {
        calls.push(['stop']);
        if (recording) {
          recording = false;
          c.transcript += opts.saysOnStop ?? ' and a small liver cyst';
        }
      },
    },
    enterReportMode: async () => void calls.push(['reportMode']),
    stage: { reset: () => calls.push(['stageReset']), update: (n) => calls.push(['stage', n]) },
    clearHistory: () => calls.push(['clearHistory']),
    validate: (id) => void calls.push(['validate', id]),
    loadVersions: (id) => void calls.push(['versions', id]),
    emit: async (name) => void calls.push(['emit', name]),
    analytics: {
      transcriptReceived: (n, study) => calls.push(['transcriptReceived', n, study]),
      reportRegenerated: (id, kind, study) => calls.push(['reportRegenerated', id, kind, study]),
    },
    postEvent: async (body) => calls.push(['collector', body]),
    uuid: () => 'uuid-1',
  };
  const regen = createRegeneration(deps);
  /** A typed edit of the shown text. */
  const type = (text: string) => {
    c.reportText = text;
    document.edited();
  };
  return { c, panel, calls, regen, document, type, setRecording: (v: boolean) => (recording = v), of: (k: string) => calls.filter((x) => x[0] === k) };
}

const NEW_FINDINGS = 'Liver is normal.\nA 5 mm cyst in the left kidney.';
const SURGICAL: Ev[] = [
  ['change_analysis', { execution_path: 'surgical', affected_sections: ['FINDINGS', 'IMPRESSION'] }],
  ['section_complete', { section: 'FINDINGS', content: NEW_FINDINGS }],
  ['section_complete', { section: 'IMPRESSION', content: 'Normal study.' }],
  ['done', { report_id: 7 }],
];
// A section's body is replaced whole, the blank line before the next header included.
const AFTER = 'CT ABDOMEN\n\nFINDINGS:\nLiver is normal.\nA 5 mm cyst in the left kidney.\n\nIMPRESSION:\nNormal study.';

describe('instruction and the "Update report" button', () => {
  it.each([
    ['the source text and "; " are taken off', 'ct head; add cyst', 'ct head', 'add cyst'],
    ['a transcript not starting with the source text is sent whole', 'add cyst', 'ct head', 'add cyst'],
    ['nothing after the source text sends the whole transcript', 'ct head ;  ', 'ct head', 'ct head ;  '],
    ['an instruction that begins with "; " loses it', '; add cyst', '', 'add cyst'],
  ])('%s', (_name, transcript, source, expected) => {
    expect(instructionFrom(transcript, source)).toBe(expected);
  });

  it.each([
    [false, 'ct head', 'ct head ', false],
    [false, '  ', '', false],
    [false, 'ct head; add cyst', 'ct head', true],
    [true, 'ct head', 'ct head', true],
  ])('recording %s, transcript %j, source %j → %s', (rec, transcript, source, expected) => {
    expect(showsUpdateReport(rec, transcript, source)).toBe(expected);
  });
});

describe('surgical regeneration', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('replaces only the touched section, marks its lines for 10 s on screen only, then settles', async () => {
    const r = rig({ surgical: SURGICAL });
    await r.regen.updateReport();
    expect(r.of('surgical')).toEqual([['surgical', 'add a 5 mm cyst in the left kidney', 7, 'uid-1']]);
    expect(r.c.reportText).toBe(AFTER);
    expect(r.c.reportSourceText).toBe(r.c.transcript);
    expect(r.c.generating).toBe(false);
    expect(r.calls.map((x) => x[0])).toEqual(expect.arrayContaining(['clearHistory', 'versions', 'validate', 'emit', 'collector']));
    expect(r.panel.validationResults).toEqual([]);

    const v = r.regen.view.getState();
    expect(v).toEqual({
      regeneratingSections: [],
      removedLines: ['No renal cyst.'],
      changedLines: ['A 5 mm cyst in the left kidney.'],
      displayText: AFTER.replace('Liver is normal.', 'No renal cyst.\nLiver is normal.'),
    });
    // What is copied, saved and regenerated next is the text without the removed line.
    expect(r.c.reportText).not.toContain('No renal cyst.');
    expect(r.regen.shownText()).toContain('No renal cyst.');

    vi.advanceTimersByTime(SETTLE_MS - 1);
    expect(r.regen.settling).toBe(true);
    vi.advanceTimersByTime(1);
    expect(r.regen.view.getState()).toEqual({ regeneratingSections: [], removedLines: [], changedLines: [], displayText: null });
    expect(r.regen.shownText()).toBe(AFTER);
  });

  it('posts "report_edited" with the changed sections only (IMPRESSION kept its lines)', async () => {
    const r = rig({ surgical: SURGICAL });
    await r.regen.updateReport();
    expect(r.of('collector')).toEqual([
      [
        'collector',
        {
          user_id: 'uid-1',
          report_id: 7,
          session_id: 'uuid-1',
          event_type: 'report_edited',
          phase: 'regeneration',
          payload: { edit_source: 'surgical', sections_changed: ['FINDINGS'], section_edits: { FINDINGS: 1 }, edit_ratio: 0 },
          pipeline_version: 'v3',
        },
      ],
    ]);
    expect(r.of('transcriptReceived')).toEqual([['transcriptReceived', r.c.transcript.length, 'CT Abdomen']]);
  });

  it('the same lines in another order give no marks and no event', async () => {
    const r = rig({ surgical: [['section_complete', { section: 'FINDINGS', content: 'No renal cyst.\nLiver is normal.' }], ['done', { report_id: 7 }]] });
    await r.regen.updateReport();
    expect(r.regen.view.getState().displayText).toBeNull();
    expect(r.of('collector')).toEqual([]);
    expect(r.c.reportText).toBe('CT ABDOMEN\n\nFINDINGS:\nNo renal cyst.\nLiver is normal.\n\nIMPRESSION:\nNormal study.');
  });

  it('an edit during the settle is kept: the removed lines leave the text, the timer no longer overwrites, the marks go at blur', async () => {
    const r = rig({ surgical: SURGICAL });
    await r.regen.updateReport();
    // The editor hands back what it shows, formatted: bold label, the removed line included.
    const edited = r.regen.shownText().replace('Normal study.', 'Normal study apart from the cyst.').replace('Liver is normal.', '**Liver:** normal');
    const text = r.regen.fromEditor(edited);
    const expected = AFTER.replace('Normal study.', 'Normal study apart from the cyst.').replace('Liver is normal.', '**Liver:** normal');
    expect(text).toBe(expected);
    r.c.reportText = text;
    r.regen.noteReportText(text);
    // The screen keeps the editor's own text, so its caret stays where the user types.
    expect(r.regen.shownText()).toBe(edited);
    vi.advanceTimersByTime(SETTLE_MS);
    expect(r.regen.shownText()).toBe(edited);
    expect(r.regen.fromEditor(`${edited} More`)).toBe(`${expected} More`);
    r.regen.editorBlurred();
    expect(r.regen.settling).toBe(false);
    expect(r.regen.view.getState().removedLines).toEqual([]);
    expect(r.regen.fromEditor('typed')).toBe('typed');
  });

  it('a blur without an edit leaves the marks to the timer', async () => {
    const r = rig({ surgical: SURGICAL });
    await r.regen.updateReport();
    r.regen.editorBlurred();
    expect(r.regen.settling).toBe(true);
  });

  it('a text change from elsewhere (dictation into the report) ends the settle', async () => {
    const r = rig({ surgical: SURGICAL });
    await r.regen.updateReport();
    r.regen.noteReportText(r.c.reportText);
    expect(r.regen.settling).toBe(true);
    r.regen.noteReportText(`${r.c.reportText}\nDictated.`);
    expect(r.regen.settling).toBe(false);
  });

  it('"clean_report": after the surgical stream, a full rebuild with the report\'s template; no versions or validation for the surgical part', async () => {
    const final = 'CT ABDOMEN\n\nFINDINGS:\nRebuilt.';
    const r = rig({
      surgical: [['change_analysis', { execution_path: 'clean_report' }], ['done', { report_id: 7 }]],
      full: [['node', 'format_and_store', { restructure_report: final }], ['done', { report_id: 7 }]],
    });
    await r.regen.updateReport();
    const order = r.calls.map((x) => x[0]).filter((k) => ['surgical', 'full', 'versions', 'validate', 'stageReset'].includes(k));
    expect(order).toEqual(['surgical', 'stageReset', 'full', 'versions', 'validate']);
    expect(r.of('full')).toEqual([['full', 7, 'uid-1', 3]]);
    expect(r.c.reportText).toBe(final);
    expect(r.c.surgical).toBe(false);
    expect(r.c.generating).toBe(false);
    expect(r.panel.progressiveLoading).toBe(false);
  });

  it.each([
    ['no template id', { template: null }],
    ['the full rebuild fails', { fullRejects: true }],
    ['the full rebuild answers an error', { full: [['error', 'boom']] as Ev[] }],
  ])('a full rebuild that cannot finish (%s) restores the text shown before', async (_name, extra) => {
    const r = rig({ surgical: [['redirect'], ['done', { report_id: 7 }]], ...extra });
    await r.regen.updateReport();
    expect(r.c.reportText).toBe(REPORT);
    expect(r.panel.progressiveLoading).toBe(false);
    expect(r.c.generating).toBe(false);
  });

  it('the announced sections are shown regenerating until each completes (names compared in upper case); the label reads "Regenerating report"', async () => {
    const seen: unknown[] = [];
    const r = rig({
      surgical: [
        ['change_analysis', { execution_path: 'surgical', affected_sections: ['findings', 'IMPRESSION'] }],
        ['peek', () => seen.push([r.regen.view.getState().regeneratingSections, r.c.stageLabel, r.c.surgical])],
        ['section_complete', { section: 'FINDINGS', content: NEW_FINDINGS }],
        ['peek', () => seen.push(r.regen.view.getState().regeneratingSections)],
        ['done', { report_id: 7 }],
      ],
    });
    await r.regen.updateReport();
    expect(seen).toEqual([[['findings', 'IMPRESSION'], 'Regenerating report', true], ['IMPRESSION']]);
    expect(r.regen.view.getState().regeneratingSections).toEqual([]);
  });

  it('a stream error clears the marks and the sections being regenerated; the text keeps what was replaced', async () => {
    const r = rig({ surgical: [['change_analysis', { affected_sections: ['FINDINGS', 'IMPRESSION'] }], ['section_complete', { section: 'FINDINGS', content: NEW_FINDINGS }], ['error', 'boom']] });
    await r.regen.updateReport();
    expect(r.regen.view.getState()).toEqual({ regeneratingSections: [], removedLines: [], changedLines: [], displayText: null });
    expect(r.c.surgical).toBe(false);
    expect(r.of('validate')).toEqual([]);
  });

  it('is refused without a stored report, transcript, user, or while generating', async () => {
    const r = rig({ surgical: SURGICAL });
    r.c.generating = true;
    await r.regen.surgical();
    r.c.generating = false;
    r.c.currentReport = { report_id: 0 };
    await r.regen.surgical();
    expect(r.of('surgical')).toEqual([]);
  });
});

describe('each regeneration is one run of the report document', () => {
  const HALF: Ev[] = [['change_analysis', { affected_sections: ['FINDINGS'] }], ['section_complete', { section: 'FINDINGS', content: NEW_FINDINGS }]];
  it.each([
    ['surgical, fails half-way', (r: ReturnType<typeof rig>) => r.regen.updateReport(), { surgical: [...HALF, ['error', 'boom']] as Ev[] }],
    ['surgical, ends without "done"', (r: ReturnType<typeof rig>) => r.regen.updateReport(), { surgical: HALF }],
    ['template change, ends without "done"', (r: ReturnType<typeof rig>) => r.regen.changeTemplate(9), { full: [['node', 'format_and_store', { restructure_report: 'REBUILT' }]] as Ev[] }],
    ['template change, refused', (r: ReturnType<typeof rig>) => r.regen.changeTemplate(9), { fullRejects: true }],
  ])('%s: the waiting edit goes first; the text before the run is shown and stored again', async (_name, start, opts) => {
    const r = rig(opts);
    r.type(`${REPORT}\nEdited.`);
    await start(r);
    const order = r.calls.map((x) => x[0]).filter((k) => ['save', 'surgical', 'full'].includes(k));
    expect(order[0]).toBe('save');
    expect(r.c.reportText).toBe(`${REPORT}\nEdited.`);
    expect(r.of('save').at(-1)).toEqual(['save', 7, `${REPORT}\nEdited.`]);
    expect(r.document.getState()).toMatchObject({ run: null, problem: { kind: 'runFailed', stored: true } });
    expect(r.c.generating).toBe(false);
  });

  it('a waiting edit that cannot be stored keeps the run from starting', async () => {
    const r = rig({ surgical: SURGICAL, saveFails: true });
    r.type(`${REPORT}\nEdited.`);
    await r.regen.updateReport();
    await r.regen.changeTemplate(9);
    expect(r.of('surgical')).toEqual([]);
    expect(r.of('full')).toEqual([]);
    expect(r.c).toMatchObject({ reportText: `${REPORT}\nEdited.`, generating: false, reportSourceText: 'ct abdomen normal' });
    expect(r.document.getState().problem).toEqual({ kind: 'saveFailed' });
  });

  it('a finished run sends nothing of its own: the back-end stored it', async () => {
    const r = rig({ surgical: SURGICAL });
    await r.regen.updateReport();
    expect(r.of('save')).toEqual([]);
    expect(r.document.getState()).toMatchObject({ run: null, problem: null, unsaved: false });
  });
});

describe('"Update report" while recording, the bubble and the template change', () => {
  it('stops the recording first and regenerates once new text came', async () => {
    const r = rig({ surgical: SURGICAL, recording: true });
    await r.regen.updateReport();
    expect(r.of('stop').length).toBeGreaterThan(0);
    expect(r.of('surgical')[0][1]).toBe('add a 5 mm cyst in the left kidney and a small liver cyst');
  });

  it('a recording that brought nothing new regenerates nothing', async () => {
    const r = rig({ surgical: SURGICAL, recording: true, saysOnStop: '' });
    r.c.transcript = r.c.reportSourceText;
    await r.regen.updateReport();
    expect(r.of('stop').length).toBe(1);
    expect(r.of('surgical')).toEqual([]);
    expect(r.regen.queued).toBe(false);
  });

  it('waits for a running generation before the queued update runs', async () => {
    const r = rig({ surgical: SURGICAL, recording: true });
    r.c.generating = false;
    const run = r.regen.updateReport();
    r.c.generating = true;
    await run;
    expect(r.of('surgical')).toEqual([]);
    expect(r.regen.queued).toBe(true);
    r.c.generating = false;
    await r.regen.onActivity();
    expect(r.of('surgical').length).toBe(1);
  });

  it('the bubble stops dictation and enters report mode before the surgical run', async () => {
    const r = rig({ surgical: SURGICAL });
    await r.regen.regenerateFromBubble();
    expect(r.calls.map((x) => x[0]).slice(0, 3)).toEqual(['stop', 'reportMode', 'transcriptReceived']);
  });

  it('a template change rebuilds with that template, counts the regeneration and sets the baseline', async () => {
    const final = 'MRI\n\nFINDINGS:\nNew.';
    const r = rig({ full: [['node', 'select_template', { template: { id: 9, template_name: 'MRI Std' } }], ['node', 'format_and_store', { restructure_report: final }], ['done', { report_id: 7 }]] });
    await r.regen.changeTemplate(9);
    expect(r.of('reportRegenerated')).toEqual([['reportRegenerated', 7, 'full', 'CT Abdomen']]);
    expect(r.of('full')).toEqual([['full', 7, 'uid-1', 9]]);
    expect(r.c).toMatchObject({ reportText: final, baselineText: final, editCount: 0, regenerationCount: 1, generating: false });
    expect(r.c.currentReport?.template).toMatchObject({ id: 9, template_name: 'MRI Std' });
    expect(r.panel).toMatchObject({ viewingVersionId: null, validationResults: [], progressiveLoading: false });
  });

  it('a failed template change restores the text shown before', async () => {
    const r = rig({ fullRejects: true });
    await r.regen.changeTemplate(9);
    expect(r.c.reportText).toBe(REPORT);
    expect(r.c.generating).toBe(false);
  });
});
