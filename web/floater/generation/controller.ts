// The generation flow of the floater: Generate and its stream, the two resumes after an
// interrupt, and the save after "done". One per floater session; it outlives the report panel,
// which mounts only in report mode. The shown text's editing and versions are the report
// editor's; what the stream events do is in streamHandlers.ts.
import { analyticsService } from '../../core/analytics';
import { emitEvent, invokeCommand } from '../../core/bridge';
import { templateService } from '../../core/services';
import { reportService, type ReportService } from '../../core/reports';
import { normalizeReportText } from '../text/normalizeReportText';
import type { FloaterStore, GeneratedReport } from '../state/floaterStore';
import type { FloaterModes } from '../state/floaterModes';
import type { ReportEditor } from '../report/reportEditor';
import { initialPanelState, type ReportPanelState, type ReportPanelStore } from '../report/panelStore';
import { advanceStage, stageLabel } from './stages';
import { createReveal } from './reveal';
import { detailsSentence, loadAllTemplates, readInterrupt, type Extracted, type PendingInterrupt, type TemplateSource } from './interrupts';
import { validatorService, type ValidatorService } from '../../core/validation';
import { holdTrackRelease } from '../../dictation/trackRelease';
import { holdUntil, newRunRecord, streamHandlers, type Data, type Run, type RunPort } from './streamHandlers';
import type { RunGuard } from '../regeneration/regeneration';

export const SAVE_AFTER_DONE_MS = 500;

type Analytics = Pick<
  typeof analyticsService,
  | 'setUserId'
  | 'transcriptReceived'
  | 'reportGenerationStarted'
  | 'templateAutoMatched'
  | 'interruptShown'
  | 'interruptCancelled'
  | 'templateManuallySelected'
  | 'reportGenerationCompleted'
  | 'reportSaved'
  | 'reportGenerationError'
  | 'reportRegenerated'
>;

export interface GenerationDeps {
  reports: Pick<
    ReportService,
    | 'generateReportStream'
    | 'resumeAgeGenderStudyStream'
    | 'resumeTemplateSelectionStream'
    | 'updateReport'
    | 'getReportVersions'
    | 'surgicalRegenerateStream'
    | 'fullRegenerateStream'
  >;
  templates: TemplateSource;
  validator: Pick<ValidatorService, 'validateReport'>;
  analytics: Analytics;
  emit: (name: string) => Promise<void>;
  invoke: (command: string, args: Record<string, unknown>) => Promise<unknown>;
  now: () => number;
  saveDelayMs: number;
  /** Holds back the stopping of released microphone tracks until the answer is called. */
  holdTrackRelease: () => () => void;
}

export const defaultGenerationDeps = (): GenerationDeps => ({
  reports: reportService,
  templates: templateService,
  validator: validatorService,
  analytics: analyticsService,
  emit: (name) => emitEvent(name),
  invoke: invokeCommand,
  now: () => Date.now(),
  saveDelayMs: SAVE_AFTER_DONE_MS,
  holdTrackRelease,
});

/** What Generate needs of the page as it is rendered now. */
export interface GeneratePage {
  /** `stopForGeneration` ends dictation and resolves once its last final text is in the transcript. */
  dictation: { stopForGeneration: () => Promise<void>; isSpeaking?: () => boolean };
  userId: string;
}

export interface GenerationControllerDeps {
  store: FloaterStore;
  modes: FloaterModes;
  panel: ReportPanelStore;
  report: ReportEditor;
  deps: GenerationDeps;
  /** A new Generate, the case reset and sign-out: what a regeneration still shows or waits for goes. */
  onNewCase?: () => void;
}

// One line in the panel when the shown text is not all the back-end has.
export const NOTICE_INCOMPLETE = 'Report incomplete: generation stopped before the end. Check the text before you copy it.';
// When nothing of the report came at all: the panel would otherwise stand empty without a word.
export const NOTICE_NOT_GENERATED = 'Report not generated: the back-end ended before any text arrived. Your dictation is kept; press Generate again.';
export const NOTICE_REQUEST_FAILED = 'Report not generated: the request to the back-end failed. Your dictation is kept; press Generate again.';

export function createGenerationController({ store, modes, panel, report, deps, onNewCase = () => {} }: GenerationControllerDeps) {
  const get = () => store.getState();
  const setPanel = (patch: Partial<ReportPanelState>) => panel.getState().set(patch);

  // Which stream the handlers belong to: a newer run silences an older one.
  let runId = 0;
  let stage = '';
  let startedAt = 0;
  // The run whose stream raised the pending interrupt; an answer to an older one is dropped.
  let interruptRun = -1;
  // Aborted when its run is replaced or the session ends: the run's stream ends in the host too.
  let runStreams = new AbortController();

  function setStage(name: string) {
    stage = name;
    get().set({ stageLabel: stageLabel(stage) });
  }
  const updateStage = (name: string) => {
    const next = advanceStage(stage, name);
    if (next !== stage) setStage(next);
  };

  const reveal = createReveal({ getText: () => get().reportText, setText: report.showText, now: () => deps.now() });

  const setReport = (fn: (r: GeneratedReport | null) => GeneratedReport | null) => get().set((s) => ({ currentReport: fn(s.currentReport) }));

  // Each validation belongs to the run that started it; a newer run or case drops its answer.
  async function validate(reportId: number, run: number) {
    setPanel({ validating: true });
    const current = () => run === runId && get().currentReport?.report_id === reportId;
    try {
      const results = await deps.validator.validateReport({ report_id: reportId });
      if (current()) setPanel({ validationResults: results });
    } catch (err) {
      console.error('Validation failed:', err);
    } finally {
      if (current()) setPanel({ validating: false });
    }
  }

  function showInterrupt(data: Data, reportId: number | null, extracted: Extracted) {
    setPanel({ progressiveLoading: false, loadingSection: null });
    get().set({ generating: false });
    void deps.invoke('set_floater_report_mode', { enabled: true }).catch((err) => console.error('Failed to expand for interrupt:', err));
    const id = typeof data.report_id === 'number' ? data.report_id : (reportId ?? 0);
    const pending = readInterrupt(data, id, get().transcript, extracted);
    deps.analytics.interruptShown(id, pending.type === 'template_selection_input' ? 'template_selection' : 'age_gender_study');
    interruptRun = runId;
    get().set({ pendingInterrupt: pending });
  }

  const port: RunPort = {
    live: (run) => run.id === runId,
    updateStage,
    setReport,
    currentReportId: () => get().currentReport?.report_id ?? null,
    panel: setPanel,
    reveal,
    finalText(raw) {
      const text = normalizeReportText(raw);
      get().set({ baselineText: text, editCount: 0 });
      setReport((r) => (r ? { ...r, restructure_report: raw } : r));
      setPanel({ progressiveLoading: false, shellPhase: false, loadingSection: null });
      return text;
    },
    showText: report.showText,
    showInterrupt,
    templateAutoMatched(reportId, template) {
      deps.analytics.templateAutoMatched(
        reportId,
        (template.id as number) ?? 0,
        (template.name as string) ?? '',
        (template.selector_confidence as number) ?? 0,
        template.mod_study_name as string | undefined,
      );
    },
    done(run, id) {
      if (run.kind === 'generate') {
        deps.analytics.reportGenerationCompleted(id, deps.now() - startedAt, run.extracted.studyName ?? undefined);
        void validate(id, run.id);
        run.afterDone = new Promise<void>((resolve) => setTimeout(resolve, deps.saveDelayMs)).then(() => saveAfterDone(run.id, id));
      } else {
        void report.loadVersions(id);
        void validate(id, run.id);
      }
    },
    streamError(run, message) {
      if (run.kind === 'generate') {
        deps.analytics.reportGenerationError(run.reportId ?? undefined, 'stream_error');
        console.error('Stream error:', message);
        setPanel({ progressiveLoading: false, loadingSection: null, shellPhase: false });
      } else {
        console.error(run.kind === 'template' ? 'Resume template selection stream error:' : 'Resume stream error:', message);
        setPanel({ progressiveLoading: false });
      }
    },
    emitGenerated: () => void deps.emit('report-generated').catch(() => {}),
  };

  /** Starts a new run: the stream of the previous one is no longer listened to, and ends. */
  function newRun(): number {
    runStreams.abort();
    runStreams = new AbortController();
    runId += 1;
    reveal.reset();
    setStage('');
    setPanel({ validating: false, notice: null });
    return runId;
  }

  /** A pending interrupt that a new Generate replaces ends as its Cancel ends it (the window stays). */
  function dropPendingInterrupt() {
    const p = get().pendingInterrupt as PendingInterrupt | null;
    if (!p) return;
    deps.analytics.interruptCancelled(p.reportId, p.type);
    interruptRun = -1;
    get().set({ pendingInterrupt: null });
  }

  /**
   * A run that ended otherwise than it should leaves its shown text marked incomplete; one that
   * showed nothing says so, and there is no report to regenerate: the next Generate starts anew.
   */
  function markIfIncomplete(run: Run, failed = false) {
    if (run.complete) return;
    if (get().reportText.trim() !== '') {
      setPanel({ notice: NOTICE_INCOMPLETE });
      return;
    }
    setPanel({ notice: failed ? NOTICE_REQUEST_FAILED : NOTICE_NOT_GENERATED });
    get().set({ currentReport: null });
  }

  async function handleGenerate(page: GeneratePage): Promise<void> {
    const { userId } = page;
    const blocked = (hasTranscript: boolean) =>
      console.log('[Generate] Blocked:', { hasTranscript, hasUserId: !!userId, generating: get().generating });
    const speaking = page.dictation.isSpeaking?.() ?? false;
    if ((get().transcript.trim() === '' && !speaking) || !userId || get().generating) {
      blocked(get().transcript.trim() !== '');
      return;
    }
    // From here a second Generate is refused, while dictation hands over its last words.
    get().set({ generating: true, insertionTarget: 'transcript' });
    // The report on screen goes with the new case: its waiting edit is stored first, and one
    // that cannot be is not dropped without a word (a second press generates without it).
    if (get().currentReport !== null && !(await report.mayEndCase())) {
      get().set({ generating: false });
      if (get().mode !== 'report') await modes.enterReportMode().catch((err) => console.error('Failed to enter report mode:', err));
      return;
    }
    dropPendingInterrupt();
    // The microphone is muted by the stop; its tracks are stopped once the report's first line
    // shows, so that their stopping holds up neither the request nor the panel.
    const letTracksGo = deps.holdTrackRelease();
    try {
      await page.dictation.stopForGeneration();
    } catch (err) {
      console.error('Failed to stop dictation:', err);
    }
    const s = get();
    const transcript = s.transcript;
    if (transcript.trim() === '') {
      letTracksGo();
      s.set({ generating: false });
      blocked(false);
      return;
    }
    try {
      await generate(transcript, userId, letTracksGo);
    } finally {
      letTracksGo();
    }
  }

  /** Generate once dictation has handed over: the new case, the request, report mode, the reveal. */
  async function generate(transcript: string, userId: string, letTracksGo: () => void): Promise<void> {
    const s = get();
    onNewCase();
    const run = newRunRecord(newRun(), 'generate', { age: null, gender: null, studyName: null });
    // The report's heading and first line.
    void reveal.whenRevealed(2).then(letTracksGo);
    startedAt = deps.now();
    report.clearHistory();
    // The new case in one update of the store and one of the panel.
    s.set({ reportText: '', reportSourceText: transcript, editCount: 0, regenerationCount: 0, currentReport: { report_id: 0, status: 'generating' } });
    setPanel({ progressiveLoading: true, shellPhase: false, loadingSection: null, validationResults: [], versions: [], viewingVersionId: null });

    // The request leaves now, while the window goes to report mode and the panel mounts; its
    // events wait for the panel, so what the user sees comes in the same order, only sooner.
    let panelIn: () => void = () => {};
    const held = holdUntil(streamHandlers(run, port), new Promise<void>((resolve) => (panelIn = resolve)));
    const live = () => port.live(run);
    let failed = false;
    const streaming = deps.reports.generateReportStream(transcript, userId, { ...held.handlers, signal: runStreams.signal }).catch((err) => {
      console.error('Generate report failed:', err);
      failed = true;
    });
    deps.analytics.setUserId(userId);
    deps.analytics.transcriptReceived(transcript.length);
    deps.analytics.reportGenerationStarted();
    try {
      await modes.enterReportMode();
    } catch (err) {
      console.error('Failed to enter report mode:', err);
    }
    panelIn();
    await held.opened;
    await streaming;
    if (failed && live()) setPanel({ progressiveLoading: false, shellPhase: false });
    // Generating lasts until the reveal has shown the last line and the shown text is stored,
    // so Copy and a new Generate never meet a report that is still being written.
    await reveal.whenIdle();
    await run.afterDone;
    if (!live()) return;
    markIfIncomplete(run, failed);
    get().set({ generating: false });
  }

  /** The shown text is stored once the reveal has shown all of it. */
  async function saveAfterDone(run: number, reportId: number) {
    await reveal.whenIdle();
    // A newer Generate owns the shown text now; this report keeps what the pipeline stored.
    if (run !== runId) return;
    const text = get().reportText;
    if (text.trim() === '') {
      await report.loadVersions(reportId);
      return;
    }
    try {
      await report.queueSave(reportId, text);
      deps.analytics.reportSaved(reportId, false);
      await report.loadVersions(reportId);
    } catch (err) {
      console.error('[AUTO-SAVE] failed to persist generated report:', err);
    }
  }

  /** Common start of both resumes; the window is in report mode already. */
  function startResume(current: GeneratedReport, kind: 'template' | 'details', extracted: Extracted): Run {
    get().set({ currentReport: current });
    setPanel({ viewingVersionId: null });
    modes.showReportPanel();
    const run = newRunRecord(newRun(), kind, extracted);
    report.showText('');
    interruptRun = -1;
    get().set({ pendingInterrupt: null, generating: true });
    setPanel({ progressiveLoading: true });
    return run;
  }

  /** Runs a resume stream; when it ends and no newer run took over, generating is off. */
  async function runResume(run: Run, failure: string, call: () => Promise<unknown>): Promise<void> {
    let failed = false;
    try {
      await call();
    } catch (err) {
      console.error(failure, err);
      failed = true;
    } finally {
      if (port.live(run)) {
        markIfIncomplete(run, failed);
        get().set({ generating: false });
        setPanel({ progressiveLoading: false });
      }
    }
  }

  async function selectTemplate(templateId: number): Promise<void> {
    const p = get().pendingInterrupt as PendingInterrupt | null;
    if (!p || p.type !== 'template_selection_input' || interruptRun !== runId) return;
    const method = templateId === -1 ? 'ai_generate' : templateId === 0 ? 'skip' : 'suggested';
    const name = p.filteredTemplates.find((t) => t.id === templateId)?.name ?? '';
    deps.analytics.templateManuallySelected(p.reportId, null, templateId, name, method, p.studyName);
    // Only the report the interrupt belongs to is resumed.
    const current = get().currentReport;
    const run = startResume(current && current.report_id === p.reportId ? current : { report_id: p.reportId, status: 'generating' }, 'template', {
      age: null,
      gender: null,
      studyName: p.studyName || null,
    });
    await runResume(run, 'Resume after template selection failed:', () =>
      deps.reports.resumeTemplateSelectionStream(p.reportId, templateId, { ...streamHandlers(run, port), signal: runStreams.signal }),
    );
  }

  async function proceedWithDetails(studyName: string, gender: string): Promise<void> {
    const p = get().pendingInterrupt as PendingInterrupt | null;
    if (!p || p.type !== 'age_gender_study_input' || interruptRun !== runId) return;
    const sentence = detailsSentence(gender, studyName, p.currentTranscript);
    // The sentence is what this report is now made from, so it is the report's source text too.
    get().set({ transcript: sentence, reportSourceText: sentence });
    const run = startResume({ report_id: p.reportId, patient_metadata: { gender }, template: { mod_study_name: studyName }, status: 'generating' }, 'details', {
      age: p.extractedAge,
      gender: gender || null,
      studyName: studyName || null,
    });
    await runResume(run, 'Resume after interrupt failed:', () =>
      deps.reports.resumeAgeGenderStudyStream(p.reportId, sentence, { ...streamHandlers(run, port), signal: runStreams.signal }),
    );
  }

  async function cancelInterrupt(): Promise<void> {
    const p = get().pendingInterrupt as PendingInterrupt | null;
    if (!p) return;
    deps.analytics.interruptCancelled(p.reportId, p.type);
    interruptRun = -1;
    get().set({ pendingInterrupt: null, generating: false, currentReport: null });
    setPanel({ progressiveLoading: false });
    await modes.leaveReportModeToExpanded('Failed to shrink window after cancel:');
  }

  let templatesRequested = false;
  function loadHeaderTemplates() {
    if (templatesRequested) return;
    templatesRequested = true;
    loadAllTemplates(deps.templates).then(
      (templates) => setPanel({ templates }),
      (err) => console.error('Failed to load templates:', err),
    );
  }

  const detachCaseReset = modes.onCaseReset(() => {
    onNewCase();
    report.close();
    newRun();
    interruptRun = -1;
    setPanel({ versions: [], viewingVersionId: null, validationResults: [], progressiveLoading: false, shellPhase: false, loadingSection: null });
  });

  return {
    handleGenerate,
    selectTemplate,
    proceedWithDetails,
    cancelInterrupt,
    /**
     * A regeneration's run: Generate's and older regenerations' streams fall silent and end.
     * Answers whether it is still the latest, with the signal its streams end by.
     */
    beginRun(): RunGuard {
      const run = newRun();
      return Object.assign(() => run === runId, { signal: runStreams.signal });
    },
    /** Validates the shown report for the latest run. */
    validate: (reportId: number) => validate(reportId, runId),
    stage: { reset: () => setStage(''), update: updateStage },
    /** The header's template list, asked for once (again after a sign-out). */
    loadHeaderTemplates,
    /** Sign-out: nothing of this user's case stays, and nothing is sent for it any more. */
    forgetEverything() {
      // A waiting edit still goes to its own report (the back-end refuses it once signed out).
      onNewCase();
      report.close();
      newRun();
      interruptRun = -1;
      panel.setState({ ...initialPanelState });
      templatesRequested = false;
    },
    get stageName() {
      return stage;
    },
    get revealRunning() {
      return reveal.running;
    },
    dispose() {
      runStreams.abort();
      detachCaseReset();
      reveal.dispose();
    },
  };
}

export type GenerationController = ReturnType<typeof createGenerationController>;
