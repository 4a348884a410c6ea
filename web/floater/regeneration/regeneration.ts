// Regeneration of a finished report: by a spoken instruction (the surgical stream rewrites only
// the sections it touches; the back-end may ask for a full rebuild instead) and by another
// template (a full rebuild). Each takes the text through the report document as one run: the
// waiting save goes first, and a run that fails or ends without "done" puts the text before it
// back, stored. The removed lines of a surgical run are shown for 10 s, but only on screen: the
// report text itself — what is copied, saved and regenerated next — never holds them.
import { create } from 'zustand';
import { analyticsService } from '../../core/analytics';
import { config } from '../../core/config';
import type { ReportDocument, ReportService, StreamHandlers } from '../../core/reports';
import { replaceSectionBody, sectionBodyLines, sectionEdit, withRemovedLinesAbove, findSection, type SectionEdit } from '../../core/sections';
import { normalizeReportText } from '../text/normalizeReportText';
import { stripBoldMarkers, stripLeadingBullet } from '../text/reportLines';
import type { GeneratedReport } from '../state/floaterStore';
import { instructionFrom } from './instruction';
import { SURGICAL_STAGE_LABEL } from '../generation/stages';

export const SETTLE_MS = 10_000;

/** The case as regeneration reads it. */
export interface RegenerationCase {
  transcript: string;
  reportSourceText: string;
  currentReport: GeneratedReport | null;
  reportText: string;
  generating: boolean;
  regenerationCount: number;
}

/** What regeneration writes into the case. */
export type CasePatch = Partial<
  RegenerationCase & { surgical: boolean; stageLabel: string; baselineText: string; editCount: number; panelTab: 'report' | 'dictation' }
>;

/** What regeneration writes into the report panel's state. */
export interface PanelPatch {
  progressiveLoading?: boolean;
  shellPhase?: boolean;
  loadingSection?: null;
  validationResults?: [];
  viewingVersionId?: null;
}

type Data = Record<string, unknown>;

/** Whether a run is still the latest; its streams end by `signal` once it is not. */
export type RunGuard = (() => boolean) & { signal?: AbortSignal };

export interface RegenerationDeps {
  reports: Pick<ReportService, 'surgicalRegenerateStream' | 'fullRegenerateStream'>;
  /** The shown report's document: each regeneration is one of its runs. */
  document: Pick<ReportDocument, 'startRun'>;
  getCase: () => RegenerationCase;
  setCase: (patch: CasePatch) => void;
  setPanel: (patch: PanelPatch) => void;
  userId: () => string;
  /** Ends dictation (and a pre-warm); resolves once its last final text is in the transcript. */
  dictation: { isRecording: () => boolean; stopFully: () => Promise<void> };
  enterReportMode: () => Promise<void>;
  /** Starts a run of the page: older streams fall silent and end. Answers whether this run is still the latest. */
  beginRun?: () => RunGuard;
  stage: { reset: () => void; update: (name: string) => void };
  clearHistory: () => void;
  validate: (reportId: number) => Promise<void> | void;
  loadVersions: (reportId: number) => Promise<void> | void;
  emit: (name: string) => Promise<void>;
  analytics?: Pick<typeof analyticsService, 'transcriptReceived' | 'reportRegenerated'>;
  /** Posts one event to the collector's "/api/v1/events"; failures are ignored. */
  postEvent?: (body: unknown) => Promise<unknown>;
  uuid?: () => string;
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
}

/** What the report view shows besides the text while a regeneration runs or settles. */
export interface RegenerationView {
  regeneratingSections: string[];
  changedLines: string[];
  removedLines: string[];
  /** The text on screen while a surgical run settles (removed lines above the new ones); null shows the report text. */
  displayText: string | null;
}

const EMPTY_VIEW: RegenerationView = { regeneratingSections: [], changedLines: [], removedLines: [], displayText: null };

const obj = (v: unknown): Data | undefined => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Data) : undefined);
const upper = (s: string) => s.trim().replace(/:$/, '').toUpperCase();

// A line as the editor hands it back: its bullet, bold markers and a final full stop may differ.
const loose = (line: string) =>
  stripBoldMarkers(stripLeadingBullet(line))
    .replace(/\s+/g, ' ')
    .trim()
    .replace(/\.$/, '')
    .trim();

export function collectorEventPoster(base = config.collectorUrl, doFetch: typeof fetch = (...a) => fetch(...a)) {
  const url = `${base.replace(/\/+$/, '')}/api/v1/events`;
  return (body: unknown) => doFetch(url, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
}

export function createRegeneration(deps: RegenerationDeps) {
  const view = create<RegenerationView>(() => ({ ...EMPTY_VIEW }));
  const analytics = deps.analytics ?? analyticsService;
  const postEvent = deps.postEvent ?? collectorEventPoster();
  const uuid = deps.uuid ?? (() => crypto.randomUUID());
  const setTimer = deps.setTimer ?? ((fn, ms) => setTimeout(fn, ms));
  const clearTimer = deps.clearTimer ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>));
  let ownRun = 0;
  const beginRun: () => RunGuard =
    deps.beginRun ??
    (() => {
      const run = ++ownRun;
      return () => run === ownRun;
    });

  const get = deps.getCase;
  const set = deps.setCase;
  const emitGenerated = () => void deps.emit('report-generated').catch(() => {});
  const studyName = () => get().currentReport?.template?.mod_study_name;

  // ---- the settle: removed lines on screen only ---------------------------------------------
  let settleTimer: unknown = null;
  let settleEdits = new Map<string, SectionEdit>();
  // The report text the marks were made for; any other text ends the settle.
  let settledText: string | null = null;

  function endSettle() {
    if (settleTimer !== null) clearTimer(settleTimer);
    settleTimer = null;
    settleEdits = new Map();
    settledText = null;
    view.setState({ changedLines: [], removedLines: [], displayText: null });
  }

  function startSettle(edits: Map<string, SectionEdit>) {
    endSettle();
    settleEdits = edits;
    settledText = get().reportText;
    const all = [...edits.values()];
    view.setState({
      removedLines: all.flatMap((e) => e.removed),
      changedLines: all.flatMap((e) => e.added),
      displayText: withRemovedLinesAbove(get().reportText, edits),
    });
    settleTimer = setTimer(() => {
      settleTimer = null;
      endSettle();
    }, SETTLE_MS);
  }

  /**
   * The report text from what the editor shows: while a run settles, the removed lines it shows
   * are taken out again. The edit ends the settle's timer, so nothing overwrites it; the screen
   * keeps what the editor shows (the caret stays) until the editor loses the focus.
   */
  function fromEditor(text: string): string {
    if (settleEdits.size === 0) return text;
    let lines = text.split('\n');
    for (const [name, edit] of settleEdits) {
      if (edit.removed.length === 0) continue;
      const at = findSection(lines, name);
      if (!at) continue;
      const wanted = edit.removed.map(loose);
      const body = lines.slice(at.header + 1, at.end).filter((line) => {
        const i = wanted.indexOf(loose(line));
        if (i < 0) return true;
        wanted.splice(i, 1);
        return false;
      });
      lines = [...lines.slice(0, at.header + 1), ...body, ...lines.slice(at.end)];
    }
    const clean = lines.join('\n');
    if (settleTimer !== null) clearTimer(settleTimer);
    settleTimer = null;
    settledText = clean;
    view.setState({ displayText: text });
    return clean;
  }

  /** The editor lost the focus: a settle that an edit interrupted ends now. */
  function editorBlurred() {
    if (settleEdits.size > 0 && settleTimer === null) endSettle();
  }

  // ---- shared pieces of the runs ------------------------------------------------------------

  const stopDictation = async () => {
    try {
      await deps.dictation.stopFully();
    } catch (err) {
      console.error('Failed to stop dictation:', err);
    }
  };

  // The chip names the template the rebuild used: a node that names it without a
  // `template_name` never leaves the old template's name behind.
  const mergeTemplate = (template: Data) => {
    const r = get().currentReport;
    if (!r) return;
    const next = { ...(r.template ?? {}), ...(template as GeneratedReport['template']) };
    if (typeof template.template_name !== 'string' && typeof template.name === 'string') next.template_name = template.name;
    set({ currentReport: { ...r, template: next } });
  };

  /** Sets the back-end's final text; answers the normalised text. */
  function applyFinal(raw: string, asBaseline: boolean): string {
    const text = normalizeReportText(raw);
    const r = get().currentReport;
    set({ reportText: text, ...(r ? { currentReport: { ...r, restructure_report: raw } } : {}), ...(asBaseline ? { baselineText: text, editCount: 0 } : {}) });
    deps.setPanel({ progressiveLoading: false, shellPhase: false });
    return text;
  }

  /** A full rebuild's stream, shared by the surgical fallback and the template change. Answers whether it ended with "done". */
  async function runFull(opts: {
    live: RunGuard;
    reportId: number;
    templateId: number;
    baseline: boolean;
    errorText: string;
    failureText: string;
  }): Promise<boolean> {
    const { live } = opts;
    let done = false;
    let failed = false;
    const handlers: StreamHandlers = {
      signal: live.signal,
      onReportId() {},
      onToken() {},
      onInterrupt() {},
      onNodeComplete(node, data) {
        if (!live()) return;
        deps.stage.update(node);
        const template = obj(data.template);
        if (template) mergeTemplate(template);
        if (node === 'format_and_store' && typeof data.restructure_report === 'string') applyFinal(data.restructure_report, opts.baseline);
      },
      onDone(data) {
        if (!live()) return;
        done = true;
        const id = typeof data.report_id === 'number' && data.report_id !== 0 ? data.report_id : null;
        if (id !== null) {
          void deps.loadVersions(id);
          void deps.validate(id);
        }
        emitGenerated();
      },
      onError(message) {
        if (!live()) return;
        failed = true;
        console.error(opts.errorText, message);
        deps.setPanel({ progressiveLoading: false, shellPhase: false });
      },
    };
    try {
      await deps.reports.fullRegenerateStream(opts.reportId, deps.userId(), opts.templateId, handlers);
    } catch (err) {
      failed = true;
      console.error(opts.failureText, err);
    }
    if (live()) deps.setPanel({ progressiveLoading: false, shellPhase: false });
    return done && !failed;
  }

  // ---- surgical regeneration ----------------------------------------------------------------

  function guardFacts() {
    const s = get();
    return {
      hasReport: !!s.currentReport && s.currentReport.report_id !== 0,
      hasTranscript: s.transcript.trim() !== '',
      hasUserId: deps.userId() !== '',
      generating: s.generating,
    };
  }
  const guardPasses = (f: ReturnType<typeof guardFacts>) => f.hasReport && f.hasTranscript && f.hasUserId && !f.generating;

  async function surgical(): Promise<void> {
    const facts = guardFacts();
    if (!guardPasses(facts)) {
      console.log('[Regen] Blocked:', facts);
      return;
    }
    const s = get();
    const reportId = (s.currentReport as GeneratedReport).report_id;
    // Claimed at once, so a second press waits for this run; the waiting save goes first.
    set({ generating: true });
    const run = await deps.document.startRun('surgical');
    if (!run) {
      set({ generating: false });
      return;
    }
    const transcript = get().transcript;
    const instruction = instructionFrom(transcript, get().reportSourceText);
    const live = beginRun();

    analytics.transcriptReceived(transcript.length, studyName());
    endSettle();
    set({ reportSourceText: transcript, surgical: true, stageLabel: SURGICAL_STAGE_LABEL });
    deps.clearHistory();
    deps.setPanel({ validationResults: [] });
    const textBefore = run.textBefore;
    const edits = new Map<string, SectionEdit>();
    let fullRebuild = false;
    let done = false;
    let failed = false;
    view.setState({ ...EMPTY_VIEW });
    await stopDictation();

    const stopSurgical = () => {
      view.setState({ regeneratingSections: [] });
      set({ surgical: false });
    };
    const fail = () => {
      stopSurgical();
      endSettle();
      deps.setPanel({ progressiveLoading: false, shellPhase: false });
    };

    const handlers: StreamHandlers = {
      signal: live.signal,
      onReportId() {},
      onToken() {},
      onInterrupt() {},
      onChangeAnalysis(data) {
        if (!live()) return;
        if (data.execution_path === 'full_rebuild' || data.execution_path === 'clean_report') {
          fullRebuild = true;
          return;
        }
        const sections = Array.isArray(data.affected_sections) ? data.affected_sections.filter((x): x is string => typeof x === 'string') : [];
        view.setState({ regeneratingSections: sections });
      },
      onSectionComplete(data) {
        if (!live()) return;
        const section = typeof data.section === 'string' ? data.section : '';
        const content = typeof data.content === 'string' ? data.content : '';
        if (section === '') return;
        const edit = sectionEdit(sectionBodyLines(textBefore, section), content);
        if (edit) edits.set(section, edit);
        set({ reportText: replaceSectionBody(get().reportText, section, content) });
        view.setState((v) => ({ regeneratingSections: v.regeneratingSections.filter((n) => upper(n) !== upper(section)) }));
      },
      onFullRebuildRedirect() {
        if (live()) fullRebuild = true;
      },
      onNodeComplete(node, data) {
        if (!live()) return;
        if (node === 'format_and_store' && typeof data.restructure_report === 'string') applyFinal(data.restructure_report, false);
      },
      onDone(data) {
        if (!live()) return;
        done = true;
        stopSurgical();
        const id = typeof data.report_id === 'number' && data.report_id !== 0 ? data.report_id : null;
        if (!fullRebuild && id !== null) {
          void deps.loadVersions(id);
          void deps.validate(id);
        }
        emitGenerated();
        if (edits.size > 0 && id !== null) {
          const sections = [...edits.keys()];
          void Promise.resolve()
            .then(() =>
              postEvent({
                user_id: deps.userId(),
                report_id: id,
                session_id: uuid(),
                event_type: 'report_edited',
                phase: 'regeneration',
                payload: { edit_source: 'surgical', sections_changed: sections, section_edits: Object.fromEntries(sections.map((n) => [n, 1])), edit_ratio: 0 },
                pipeline_version: 'v3',
              }),
            )
            .catch(() => {});
        }
        // The text is about to be rebuilt whole: nothing of this run is marked.
        if (edits.size > 0 && !fullRebuild) startSettle(edits);
      },
      onError(message) {
        if (!live()) return;
        failed = true;
        console.error('Surgical regeneration error:', message);
        fail();
      },
    };

    let ok = false;
    try {
      await deps.reports.surgicalRegenerateStream(instruction, reportId, deps.userId(), handlers);
      ok = done && !failed;
      if (ok && live() && fullRebuild) {
        stopSurgical();
        set({ reportText: '' });
        deps.setPanel({ progressiveLoading: true });
        deps.stage.reset();
        const templateId = get().currentReport?.template?.id;
        if (typeof templateId !== 'number' || templateId === 0) {
          console.error('No template ID available for full rebuild');
          deps.setPanel({ progressiveLoading: false });
          ok = false;
        } else {
          ok = await runFull({ live, reportId, templateId, baseline: false, errorText: 'Full rebuild regeneration error:', failureText: 'Surgical regeneration failed:' });
        }
      }
    } catch (err) {
      console.error('Surgical regeneration failed:', err);
      if (live()) fail();
    } finally {
      if (live()) {
        // A half-done rewrite never stays on screen: the text before it is shown and stored again.
        if (ok) run.finish();
        else {
          if (edits.size > 0) endSettle();
          await run.fail();
        }
        set({ generating: false, surgical: false });
      }
    }
  }

  // ---- the entry points -----------------------------------------------------------------------

  let queued = false;

  /** Runs a queued "Update report" once neither recording nor generating. */
  async function runQueued(): Promise<void> {
    if (!queued || deps.dictation.isRecording() || get().generating) return;
    queued = false;
    const s = get();
    if (s.transcript.trim() === '' || s.transcript === s.reportSourceText) return;
    await surgical();
  }

  /** "Update report" in the footer. */
  async function updateReport(): Promise<void> {
    if (get().generating) return;
    set({ panelTab: 'report' });
    if (deps.dictation.isRecording()) {
      queued = true;
      await stopDictation();
      await runQueued();
      return;
    }
    await surgical();
  }

  /** The expanded pill's generate button when a report exists. */
  async function regenerateFromBubble(): Promise<void> {
    const facts = guardFacts();
    if (!guardPasses(facts)) {
      console.log('[RegenExpanded] Blocked:', facts);
      return;
    }
    await stopDictation();
    try {
      await deps.enterReportMode();
    } catch (err) {
      console.error('Failed to enter report mode:', err);
      return;
    }
    await surgical();
  }

  /** Another template chosen in the panel header: the report is rebuilt whole. */
  async function changeTemplate(templateId: number): Promise<void> {
    const s = get();
    const reportId = s.currentReport?.report_id ?? 0;
    if (reportId === 0 || deps.userId() === '' || s.generating) return;
    // Claimed at once; the waiting save goes before the text is taken.
    set({ generating: true });
    const run = await deps.document.startRun('rebuild');
    if (!run) {
      set({ generating: false });
      return;
    }
    const live = beginRun();
    endSettle();
    view.setState({ ...EMPTY_VIEW });
    set({ regenerationCount: get().regenerationCount + 1 });
    analytics.reportRegenerated(reportId, 'full', studyName());
    set({ reportText: '' });
    deps.clearHistory();
    deps.setPanel({ progressiveLoading: true, viewingVersionId: null, validationResults: [] });
    deps.stage.reset();
    await stopDictation();
    let ok = false;
    try {
      ok = await runFull({ live, reportId, templateId, baseline: true, errorText: 'Full regeneration error:', failureText: 'Full regeneration failed:' });
    } finally {
      if (live()) {
        if (ok) run.finish();
        else await run.fail();
        set({ generating: false });
      }
    }
  }

  return {
    /** What the report view shows besides the text (a zustand hook). */
    view,
    updateReport,
    regenerateFromBubble,
    changeTemplate,
    surgical,
    /** Call when recording or generating changed: a queued "Update report" runs once both are off. */
    onActivity: runQueued,
    fromEditor,
    editorBlurred,
    /** The text the editor shows: the report text, or while settling, that text with the removed lines. */
    shownText: () => view.getState().displayText ?? get().reportText,
    /** Call when the report text changed: a text other than the marked one (dictation, undo) ends the settle. */
    noteReportText(text: string) {
      if (settledText !== null && text !== settledText) endSettle();
    },
    /** Generate, next case, sign-out: no marks, no queued update. */
    reset() {
      queued = false;
      endSettle();
      view.setState({ ...EMPTY_VIEW });
    },
    /** The removed and added lines are on screen. */
    get settling() {
      return settleEdits.size > 0;
    },
    get queued() {
      return queued;
    },
  };
}

export type Regeneration = ReturnType<typeof createRegeneration>;
