// The generation flow of the floater: Generate and its stream, the two resumes after an
// interrupt, the save after "done", and the editing of the shown text (history, auto-save,
// versions). One controller per floater store; it outlives the report panel, which mounts only
// in report mode.
import { analyticsService } from '../../core/analytics';
import { emitEvent, invokeCommand } from '../../core/bridge';
import { templateService } from '../../core/services';
import { reportService, type ReportService } from '../../core/reports';
import type { StreamHandlers } from '../../core/reports';
import { normalizeReportText } from '../text/normalizeReportText';
import type { FloaterStore, GeneratedReport } from '../state/floaterStore';
import type { FloaterModes } from '../state/floaterModes';
import { createReportEditing } from '../report/editing';
import { createReportPanelStore, initialPanelState, type ReportVersionEntry } from '../report/panelStore';
import { advanceStage, stageLabel } from './stages';
import { createReveal } from './reveal';
import { detailsSentence, loadAllTemplates, readInterrupt, type Extracted, type PendingInterrupt, type TemplateSource } from './interrupts';
import { validatorService, type ValidatorService } from './validator';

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
>;

export interface GenerationDeps {
  reports: Pick<ReportService, 'generateReportStream' | 'resumeAgeGenderStudyStream' | 'resumeTemplateSelectionStream' | 'updateReport' | 'getReportVersions'>;
  templates: TemplateSource;
  validator: Pick<ValidatorService, 'validateReport'>;
  analytics: Analytics;
  emit: (name: string) => Promise<void>;
  invoke: (command: string, args: Record<string, unknown>) => Promise<unknown>;
  now: () => number;
  saveDelayMs: number;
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
});

/** What the controller needs of the floater page; it changes as the page renders. */
export interface GenerationContext {
  modes: FloaterModes;
  /** `stopForGeneration` ends dictation and resolves once its last final text is in the transcript. */
  dictation: { stopForGeneration: () => Promise<void>; isSpeaking?: () => boolean };
  userId: string;
}

// One line in the panel when the shown text is not what the back-end has, or not all of it.
export const NOTICE_INCOMPLETE = 'Report incomplete: generation stopped before the end. Check the text before you copy it.';
export const NOTICE_NOT_SAVED = 'Not saved: the report could not be stored. The text stays here; the next edit tries again.';

type Data = Record<string, unknown>;

const obj = (v: unknown): Data | undefined => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Data) : undefined);
const knownStudy = (v: unknown) => (typeof v === 'string' && v !== '' && v.toLowerCase() !== 'not mentioned' ? v : null);
// The nodes whose `template` is merged into the current report.
const TEMPLATE_NODES = new Set(['select_template', 'hitl_template', 'template_gen']);

/** What the extractor node tells of the patient and study, kept where known; its metadata. */
function readExtractor(data: Data, extracted: Extracted): Data | undefined {
  const meta = obj(data.patient_metadata);
  if (typeof meta?.age === 'number' && meta.age !== 0) extracted.age = meta.age;
  if (typeof meta?.gender === 'string' && meta.gender !== '' && meta.gender !== '*') extracted.gender = meta.gender;
  const study = knownStudy(obj(data.template)?.mod_study_name);
  if (study !== null) extracted.studyName = study;
  return meta;
}

function toVersionEntries(versions: unknown): ReportVersionEntry[] {
  if (!Array.isArray(versions)) return [];
  return versions
    .map((v) => ({
      version_id: v.version_id as number,
      version_number: v.version_number as number,
      created_at: (v.created_at as string) ?? '',
      content: typeof v.restructure_report === 'string' ? v.restructure_report : '',
    }))
    .sort((a, b) => a.version_number - b.version_number);
}

export function createGenerationController(store: FloaterStore, overrides: Partial<GenerationDeps> = {}) {
  const deps: GenerationDeps = { ...defaultGenerationDeps(), ...overrides };
  const panel = createReportPanelStore();
  const get = () => store.getState();
  let ctx: GenerationContext | null = null;
  let detachCaseReset: (() => void) | null = null;

  // Which stream the handlers belong to: a newer run silences an older one.
  let runId = 0;
  let stage = '';
  let startedAt = 0;
  // The report text this controller wrote last; any other change came from dictation.
  let lastWritten = '';
  // The run whose stream raised the pending interrupt; an answer to an older one is dropped.
  let interruptRun = -1;
  // Saves go out one after another, so a later text can never be overtaken by an earlier one.
  let saveChain: Promise<unknown> = Promise.resolve();
  function queueSave(reportId: number, text: string): Promise<void> {
    const sent = saveChain.then(() => deps.reports.updateReport(reportId, { restructure_report: text }));
    saveChain = sent.catch(() => undefined);
    return sent.then(
      () => {
        if (get().currentReport?.report_id === reportId && panel.getState().notice === NOTICE_NOT_SAVED) panel.getState().set({ notice: null });
      },
      (err) => {
        if (get().currentReport?.report_id === reportId) panel.getState().set({ notice: NOTICE_NOT_SAVED });
        throw err;
      },
    );
  }
  const editableReportId = () => (panel.getState().viewingVersionId === null ? (get().currentReport?.report_id ?? 0) : 0);

  function writeText(text: string) {
    lastWritten = text;
    get().set({ reportText: text });
  }

  function setStage(name: string) {
    stage = name;
    get().set({ stageLabel: stageLabel(stage) });
  }
  const updateStage = (name: string) => {
    const next = advanceStage(stage, name);
    if (next !== stage) setStage(next);
  };

  const reveal = createReveal({ getText: () => get().reportText, setText: writeText, now: () => deps.now() });

  const editing = createReportEditing({
    getText: () => get().reportText,
    setText: writeText,
    onHistoryChange: (flags) => panel.getState().set(flags),
    updateReport: (id, body) => queueSave(id, body.restructure_report),
    editableReportId,
    onSaved: (id, text) => {
      // Going back to the latest version later shows what was saved, not the text loaded before.
      const p = panel.getState();
      if (get().currentReport?.report_id !== id || p.versions.length === 0) return;
      const versions = p.versions.slice();
      versions[versions.length - 1] = { ...versions[versions.length - 1], content: text };
      p.set({ versions });
    },
  });

  // Final text that dictation puts into the report is an edit like a typed one.
  const unsubscribe = store.subscribe((s, prev) => {
    if (s.reportText === prev.reportText || s.reportText === lastWritten) return;
    if (s.mode !== 'report' || s.insertionTarget !== 'report' || s.currentReport === null || s.generating) return;
    if (panel.getState().viewingVersionId !== null) return;
    lastWritten = s.reportText;
    editing.noteChange(prev.reportText);
    editing.scheduleSave(s.currentReport.report_id, s.reportText);
  });

  const setReport = (fn: (r: GeneratedReport | null) => GeneratedReport | null) => get().set((s) => ({ currentReport: fn(s.currentReport) }));
  const mergeTemplate = (template: Data) =>
    setReport((r) => (r ? { ...r, template: { ...(r.template ?? {}), ...(template as GeneratedReport['template']) } } : r));

  // Each validation belongs to the run that started it; a newer run or case drops its answer.
  async function validate(reportId: number, run: number) {
    panel.getState().set({ validating: true });
    const current = () => run === runId && get().currentReport?.report_id === reportId;
    try {
      const results = await deps.validator.validateReport({ report_id: reportId });
      if (current()) panel.getState().set({ validationResults: results });
    } catch (err) {
      console.error('Validation failed:', err);
    } finally {
      if (current()) panel.getState().set({ validating: false });
    }
  }

  async function loadVersions(reportId: number) {
    try {
      const answer = await deps.reports.getReportVersions(reportId, 5);
      // A case that moved on meanwhile keeps its own list.
      if (get().currentReport?.report_id !== reportId) return;
      panel.getState().set({ versions: toVersionEntries(answer?.versions) });
    } catch (err) {
      console.error('Failed to fetch versions:', err);
    }
  }

  const emitGenerated = () => void deps.emit('report-generated').catch(() => {});

  function showInterrupt(data: Data, reportId: number | null, extracted: Extracted) {
    panel.getState().set({ progressiveLoading: false, loadingSection: null });
    get().set({ generating: false });
    void deps.invoke('set_floater_report_mode', { enabled: true }).catch((err) => console.error('Failed to expand for interrupt:', err));
    const id = typeof data.report_id === 'number' ? data.report_id : (reportId ?? 0);
    const pending = readInterrupt(data, id, get().transcript, extracted);
    deps.analytics.interruptShown(id, pending.type === 'template_selection_input' ? 'template_selection' : 'age_gender_study');
    interruptRun = runId;
    get().set({ pendingInterrupt: pending });
  }

  function finalText(raw: string): string {
    const text = normalizeReportText(raw);
    get().set({ baselineText: text, editCount: 0 });
    setReport((r) => (r ? { ...r, restructure_report: raw } : r));
    panel.getState().set({ progressiveLoading: false, shellPhase: false, loadingSection: null });
    return text;
  }

  /** Starts a new run: the stream of the previous one is no longer listened to. */
  function newRun(): number {
    runId += 1;
    reveal.reset();
    setStage('');
    panel.getState().set({ validating: false, notice: null });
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

  async function handleGenerate(): Promise<void> {
    const userId = ctx?.userId ?? '';
    const blocked = (hasTranscript: boolean) =>
      console.log('[Generate] Blocked:', { hasTranscript, hasUserId: !!userId, generating: get().generating });
    const speaking = ctx?.dictation.isSpeaking?.() ?? false;
    if ((get().transcript.trim() === '' && !speaking) || !userId || get().generating) {
      blocked(get().transcript.trim() !== '');
      return;
    }
    const c = ctx as GenerationContext;
    // From here a second Generate is refused, while dictation hands over its last words.
    get().set({ generating: true, insertionTarget: 'transcript' });
    dropPendingInterrupt();
    void editing.flushSave();
    try {
      await c.dictation.stopForGeneration();
    } catch (err) {
      console.error('Failed to stop dictation:', err);
    }
    const s = get();
    const transcript = s.transcript;
    if (transcript.trim() === '') {
      s.set({ generating: false });
      blocked(false);
      return;
    }
    const run = newRun();
    startedAt = deps.now();
    editing.clearHistory();
    writeText('');
    s.set({ reportSourceText: transcript, editCount: 0, regenerationCount: 0 });
    panel.getState().set({ progressiveLoading: true, shellPhase: false, loadingSection: null, validationResults: [], versions: [] });
    deps.analytics.setUserId(userId);
    deps.analytics.transcriptReceived(transcript.length);
    deps.analytics.reportGenerationStarted();

    get().set({ currentReport: { report_id: 0, status: 'generating' } });
    panel.getState().set({ viewingVersionId: null });
    try {
      await c.modes.enterReportMode();
    } catch (err) {
      console.error('Failed to enter report mode:', err);
    }

    let reportId: number | null = null;
    const extracted: Extracted = { age: null, gender: null, studyName: null };
    const live = () => run === runId;
    // The stream ended as it should: with "done", or with an interrupt waiting for the user.
    let complete = false;
    let afterDone: Promise<void> = Promise.resolve();
    const handlers: StreamHandlers = {
      onReportId(id) {
        if (!live()) return;
        reportId = id;
        setReport((r) => ({ ...(r ?? { status: 'generating' }), report_id: id }));
      },
      onNodeComplete(node, data) {
        if (!live()) return;
        updateStage(node);
        const template = obj(data.template);
        if (node === 'extractor') {
          const meta = readExtractor(data, extracted);
          if (extracted.gender !== null && extracted.studyName !== null) {
            setReport((r) => ({
              ...(r ?? {}),
              report_id: reportId ?? r?.report_id ?? 0,
              patient_metadata: meta as GeneratedReport['patient_metadata'],
              template: template as GeneratedReport['template'],
              status: 'generating',
            }));
          }
        } else if (TEMPLATE_NODES.has(node) && template) {
          mergeTemplate(template);
          if (node === 'select_template' && reportId !== null) {
            deps.analytics.templateAutoMatched(
              reportId,
              (template.id as number) ?? 0,
              (template.name as string) ?? '',
              (template.selector_confidence as number) ?? 0,
              template.mod_study_name as string | undefined,
            );
          }
        } else if (node === 'format_and_store' && typeof data.restructure_report === 'string') {
          reveal.finalText(finalText(data.restructure_report));
        }
      },
      onToken() {},
      onReportShell(data) {
        if (!live()) return;
        panel.getState().set({ progressiveLoading: false, shellPhase: true, loadingSection: 'observation' });
        updateStage('report_shell');
        reveal.shell(typeof data.prose === 'string' ? data.prose : '');
      },
      onObservationLine(data) {
        if (!live()) return;
        const content = typeof data.content === 'string' ? data.content.trim() : '';
        if (content === '') return;
        panel.getState().set({ loadingSection: null });
        reveal.observationLine(content);
      },
      onObservationsDone(data) {
        if (!live()) return;
        panel.getState().set({ loadingSection: 'impression' });
        updateStage('observations_done');
        reveal.observationsDone(typeof data.prose === 'string' ? data.prose : '');
      },
      onImpressionAdvice(data) {
        if (!live()) return;
        panel.getState().set({ loadingSection: null });
        updateStage('impression_advice');
        reveal.impressionAdvice(typeof data.prose === 'string' ? data.prose : '');
      },
      onInterrupt(data) {
        if (!live()) return;
        complete = true;
        showInterrupt(data, reportId, extracted);
      },
      onDone(data) {
        if (!live()) return;
        complete = true;
        const id = typeof data.report_id === 'number' && data.report_id !== 0 ? data.report_id : null;
        if (id !== null) {
          deps.analytics.reportGenerationCompleted(id, deps.now() - startedAt, extracted.studyName ?? undefined);
          void validate(id, run);
          afterDone = new Promise<void>((resolve) => setTimeout(resolve, deps.saveDelayMs)).then(() => saveAfterDone(run, id));
        }
        emitGenerated();
      },
      onError(message) {
        if (!live()) return;
        deps.analytics.reportGenerationError(reportId ?? undefined, 'stream_error');
        console.error('Stream error:', message);
        panel.getState().set({ progressiveLoading: false, loadingSection: null, shellPhase: false });
      },
    };

    try {
      await deps.reports.generateReportStream(transcript, userId, handlers);
    } catch (err) {
      console.error('Generate report failed:', err);
      if (live()) panel.getState().set({ progressiveLoading: false, shellPhase: false });
    }
    // Generating lasts until the reveal has shown the last line and the shown text is stored,
    // so Copy and a new Generate never meet a report that is still being written.
    await reveal.whenIdle();
    await afterDone;
    if (!live()) return;
    if (!complete && get().reportText.trim() !== '') panel.getState().set({ notice: NOTICE_INCOMPLETE });
    get().set({ generating: false });
  }

  /** The shown text is stored once the reveal has shown all of it. */
  async function saveAfterDone(run: number, reportId: number) {
    await reveal.whenIdle();
    // A newer Generate owns the shown text now; this report keeps what the pipeline stored.
    if (run !== runId) return;
    const text = get().reportText;
    if (text.trim() === '') {
      await loadVersions(reportId);
      return;
    }
    try {
      await queueSave(reportId, text);
      deps.analytics.reportSaved(reportId, false);
      await loadVersions(reportId);
    } catch (err) {
      console.error('[AUTO-SAVE] failed to persist generated report:', err);
    }
  }

  // The resumes that ended with "done" or a new interrupt; any other end leaves an incomplete report.
  const completedResumes = new Set<number>();

  function resumeHandlers(run: number, kind: 'template' | 'details', extracted: Extracted): StreamHandlers {
    const live = () => run === runId;
    return {
      onReportId() {},
      onToken() {},
      onNodeComplete(node, data) {
        if (!live()) return;
        updateStage(node);
        const template = obj(data.template);
        if (node === 'extractor' && kind === 'details') {
          const meta = readExtractor(data, extracted);
          setReport((r) =>
            r
              ? {
                  ...r,
                  patient_metadata: meta ? { ...(r.patient_metadata ?? {}), ...meta } : r.patient_metadata,
                  template: template ? { ...(r.template ?? {}), ...template } : r.template,
                }
              : r,
          );
        } else if (TEMPLATE_NODES.has(node) && template) {
          mergeTemplate(template);
        } else if (node === 'format_and_store' && typeof data.restructure_report === 'string') {
          writeText(finalText(data.restructure_report));
        }
      },
      onInterrupt(data) {
        if (!live()) return;
        completedResumes.add(run);
        const id = get().currentReport?.report_id ?? null;
        showInterrupt(data, id, extracted);
      },
      onDone(data) {
        if (!live()) return;
        completedResumes.add(run);
        const id = typeof data.report_id === 'number' && data.report_id !== 0 ? data.report_id : null;
        if (id !== null) {
          void loadVersions(id);
          void validate(id, run);
        }
        emitGenerated();
      },
      onError(message) {
        if (!live()) return;
        console.error(kind === 'template' ? 'Resume template selection stream error:' : 'Resume stream error:', message);
        panel.getState().set({ progressiveLoading: false });
      },
    };
  }

  /** Common start of both resumes; the window is in report mode already. */
  function startResume(report: GeneratedReport): number {
    get().set({ currentReport: report });
    panel.getState().set({ viewingVersionId: null });
    ctx?.modes.showReportPanel();
    const run = newRun();
    writeText('');
    interruptRun = -1;
    get().set({ pendingInterrupt: null, generating: true });
    panel.getState().set({ progressiveLoading: true });
    return run;
  }

  /** Runs a resume stream; when it ends and no newer run took over, generating is off. */
  async function runResume(run: number, failure: string, call: () => Promise<unknown>): Promise<void> {
    try {
      await call();
    } catch (err) {
      console.error(failure, err);
    } finally {
      if (run === runId) {
        if (!completedResumes.has(run) && get().reportText.trim() !== '') panel.getState().set({ notice: NOTICE_INCOMPLETE });
        get().set({ generating: false });
        panel.getState().set({ progressiveLoading: false });
      }
      completedResumes.delete(run);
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
    const run = startResume(current && current.report_id === p.reportId ? current : { report_id: p.reportId, status: 'generating' });
    const extracted: Extracted = { age: null, gender: null, studyName: p.studyName || null };
    await runResume(run, 'Resume after template selection failed:', () =>
      deps.reports.resumeTemplateSelectionStream(p.reportId, templateId, resumeHandlers(run, 'template', extracted)),
    );
  }

  async function proceedWithDetails(studyName: string, gender: string): Promise<void> {
    const p = get().pendingInterrupt as PendingInterrupt | null;
    if (!p || p.type !== 'age_gender_study_input' || interruptRun !== runId) return;
    const sentence = detailsSentence(gender, studyName, p.currentTranscript);
    // The sentence is what this report is now made from, so it is the report's source text too.
    get().set({ transcript: sentence, reportSourceText: sentence });
    const run = startResume({ report_id: p.reportId, patient_metadata: { gender }, template: { mod_study_name: studyName }, status: 'generating' });
    const extracted: Extracted = { age: p.extractedAge, gender: gender || null, studyName: studyName || null };
    await runResume(run, 'Resume after interrupt failed:', () =>
      deps.reports.resumeAgeGenderStudyStream(p.reportId, sentence, resumeHandlers(run, 'details', extracted)),
    );
  }

  async function cancelInterrupt(): Promise<void> {
    const p = get().pendingInterrupt as PendingInterrupt | null;
    if (!p) return;
    deps.analytics.interruptCancelled(p.reportId, p.type);
    interruptRun = -1;
    get().set({ pendingInterrupt: null, generating: false, currentReport: null });
    panel.getState().set({ progressiveLoading: false });
    await ctx?.modes.leaveReportModeToExpanded('Failed to shrink window after cancel:');
  }

  // ---- editing ---------------------------------------------------------------------------

  function edit(text: string) {
    const before = get().reportText;
    writeText(text);
    get().set((s) => ({ editCount: s.editCount + 1 }));
    if (panel.getState().viewingVersionId !== null) return;
    editing.noteChange(before);
    editing.scheduleSave(get().currentReport?.report_id ?? 0, text);
  }

  function selectVersion(versionId: number) {
    const { versions } = panel.getState();
    const v = versions.find((x) => x.version_id === versionId);
    if (!v) return;
    void editing.flushSave();
    editing.clearHistory();
    const latest = versions[versions.length - 1];
    panel.getState().set({ viewingVersionId: v === latest ? null : v.version_id });
    writeText(normalizeReportText(v.content));
  }

  function backToLatest() {
    const { versions } = panel.getState();
    panel.getState().set({ viewingVersionId: null });
    if (versions.length > 0) writeText(normalizeReportText(versions[versions.length - 1].content));
  }

  let templatesRequested = false;
  function loadHeaderTemplates() {
    if (templatesRequested) return;
    templatesRequested = true;
    loadAllTemplates(deps.templates).then(
      (templates) => panel.getState().set({ templates }),
      (err) => console.error('Failed to load templates:', err),
    );
  }

  function onCaseReset() {
    void editing.flushSave();
    editing.clearHistory();
    newRun();
    lastWritten = '';
    interruptRun = -1;
    panel.getState().set({ versions: [], viewingVersionId: null, validationResults: [], progressiveLoading: false, shellPhase: false, loadingSection: null });
  }

  /** Sign-out: nothing of this user's case stays, and nothing is sent for it any more. */
  function forgetEverything() {
    // A waiting edit still goes to its own report (the back-end refuses it once signed out).
    void editing.flushSave();
    editing.clearHistory();
    newRun();
    lastWritten = '';
    interruptRun = -1;
    panel.setState({ ...initialPanelState });
    templatesRequested = false;
  }

  const controller = {
    store,
    panel,
    /** Keeps the page's latest modes, dictation and user; registers the case reset once per modes. */
    attach(next: GenerationContext) {
      if (ctx?.modes !== next.modes) {
        detachCaseReset?.();
        detachCaseReset = next.modes.onCaseReset(onCaseReset);
      }
      ctx = next;
      loadHeaderTemplates();
    },
    handleGenerate,
    forgetEverything,
    selectTemplate,
    proceedWithDetails,
    cancelInterrupt,
    edit,
    undo: () => editing.undo(),
    redo: () => editing.redo(),
    flushSave: () => editing.flushSave(),
    selectVersion,
    backToLatest,
    loadVersions,
    /** A click, focus, selection or key in the report text: dictation goes there next. */
    reportInteraction(caret: number) {
      if (get().mode !== 'report') return;
      get().set({ insertionTarget: 'report', reportCaret: caret });
    },
    get stageName() {
      return stage;
    },
    get revealRunning() {
      return reveal.running;
    },
    dispose() {
      unsubscribe();
      detachCaseReset?.();
      reveal.dispose();
      editing.dispose();
    },
  };
  return controller;
}

export type GenerationController = ReturnType<typeof createGenerationController>;
