// The report editor's operations, apart from its looks: the load (write actions stay off until
// one has succeeded), saving in place and as a new version, the versions (view, back, edit from
// one, restore), the validation and the runs that replace the text (template switch, instruction,
// whole-report regeneration). When the text is stored, the version view and the one run at a time
// are the report document's (web/core/reports); the editor has no auto-save, so it stores an edit
// itself before a run, and asks before unsaved edits would go.
import { createStore } from 'zustand/vanilla';
import { errorText } from '../../core/lib';
import { createReportDocument, type ReportDocumentProblem, type ReportRun, type ReportRunKind, type ReportService } from '../../core/reports';
import { replaceSectionBody, sectionBodyLines, sectionEdit, withRemovedLinesAbove, type SectionEdit } from '../../core/sections';
import type { AgentOutput, ValidatorService } from '../../core/validation';
import { createValueReader, cutDiagnosticTags, editorValueToText, emptyEditorValue, textToEditorValue, type EditorValue } from './reportText';
import type { ReportsServices } from './services';
import { loadTemplateChoices, type TemplateChoice } from './templateChoices';
import { latestText, versionItems, type ReportVersionItem } from './versions';

export const VALIDATE_AFTER_SWITCH_MS = 100;
export const VALIDATE_AFTER_SURGICAL_MS = 200;
export const VALIDATE_AFTER_FALLBACK_MS = 100;
export const MARKS_SHOWN_MS = 10_000;
const SLIDE_MS = 300;

export interface SurgicalView {
  text: string;
  changed: string[];
  removed: string[];
}

export interface ReportEditorState {
  /** The first load is running (the skeleton shows). */
  loading: boolean;
  /** A full load has succeeded: until then nothing may be written. */
  loaded: boolean;
  versions: ReportVersionItem[];
  versionTotal: number;
  currentVersion: number | null;
  viewedVersionId: number | null;
  /** The text the editor shows now, and its words; a keystroke's are in once its frame is drawn. */
  text: string;
  words: number;
  /** The shown text is the latest's and the store does not hold it. */
  edited: boolean;
  /** The store holds an empty report. */
  storedEmpty: boolean;
  /** What the report document has to say: a text not stored, a run that failed. */
  problem: ReportDocumentProblem | null;
  templateId: number | null;
  choices: TemplateChoice[] | null;
  banner: string | null;
  saving: boolean;
  validating: boolean;
  regenerating: boolean;
  skeleton: boolean;
  previewShown: boolean;
  previewText: string;
  agentOutputs: AgentOutput[];
  resultsOpen: boolean;
  /** The results sheet slides out. */
  resultsClosing: boolean;
  regeneratingSections: string[];
  surgical: SurgicalView | null;
}

export type ReportEditorStore = ReturnType<typeof createReportEditorController>['store'];

type Notify = (text: string, opts: { kind: 'success' | 'error'; title: string }) => void;

export interface ReportEditorDeps {
  reportId: number;
  reports: Pick<
    ReportService,
    'getReportById' | 'getReportVersions' | 'updateReport' | 'createNewVersion' | 'fullRegenerateStream' | 'surgicalRegenerateStream' | 'regenerateReport'
  >;
  validator: Pick<ValidatorService, 'validateReport'>;
  templates: ReportsServices['templates'];
  /** The id streams are run for. */
  userId: () => string;
  /** The rich-text editor: its value now, and a new value put in with the caret at the start. */
  surface: { value: () => EditorValue; show: (value: EditorValue) => void; focus: () => void };
  notify: Notify;
  confirm: (message: string, title: string) => Promise<boolean>;
  /** Asked before unsaved edits would go; answers whether they may. */
  confirmDiscard: () => Promise<boolean>;
  onSave: () => void;
  setTimer?: (fn: () => void, ms: number) => ReturnType<typeof setTimeout>;
  clearTimer?: (t: ReturnType<typeof setTimeout>) => void;
  requestFrame?: (fn: () => void) => number;
  cancelFrame?: (id: number) => void;
}

const initialState = (): ReportEditorState => ({
  loading: true,
  loaded: false,
  versions: [],
  versionTotal: 0,
  currentVersion: null,
  viewedVersionId: null,
  text: '',
  words: 0,
  edited: false,
  storedEmpty: false,
  problem: null,
  templateId: null,
  choices: null,
  banner: null,
  saving: false,
  validating: false,
  regenerating: false,
  skeleton: false,
  previewShown: false,
  previewText: '',
  agentOutputs: [],
  resultsOpen: false,
  resultsClosing: false,
  regeneratingSections: [],
  surgical: null,
});

/** The stored text as the editor writes it back, so that merely opening a report is no edit. */
export const asWritten = (text: string) => editorValueToText(textToEditorValue(text));

export const viewedVersion = (s: Pick<ReportEditorState, 'versions' | 'viewedVersionId'>) => s.versions.find((v) => v.version_id === s.viewedVersionId) ?? null;

/** "Unsaved": an edit of a report whose stored text is not empty. */
export const showsUnsaved = (s: ReportEditorState) => s.edited && !s.storedEmpty;

export const NOTICE_NOT_SAVED = 'Not saved: the report could not be stored, so it was not changed. Press Save to try again.';
export const NOTICE_RUN_NOT_SAVED = 'Not saved: the report is back as it was before the failed run, but could not be stored. Press Save to try again.';

export function problemNotice(problem: ReportDocumentProblem | null): string | null {
  if (!problem) return null;
  if (problem.kind === 'saveFailed') return NOTICE_NOT_SAVED;
  return problem.stored ? null : NOTICE_RUN_NOT_SAVED;
}

/** What may write: a loaded report, nothing running, the latest version shown. */
export const canWrite = (s: ReportEditorState) => s.loaded && !s.regenerating && !s.validating && s.viewedVersionId === null;

/** A section's new body, keeping the blank lines that ended its old one: the gap before the next section. */
export function replaceKeepingGap(text: string, section: string, body: string): string {
  const old = sectionBodyLines(text, section);
  let gap = 0;
  while (gap < old.length && old[old.length - 1 - gap].trim() === '') gap++;
  return replaceSectionBody(text, section, gap > 0 ? body.replace(/\n+$/, '') + '\n'.repeat(gap) : body);
}

export function createReportEditorController(deps: ReportEditorDeps) {
  const { reportId, reports, surface, notify } = deps;
  const setTimer = deps.setTimer ?? ((fn, ms) => setTimeout(fn, ms));
  const clearTimer = deps.clearTimer ?? ((t) => clearTimeout(t));
  const requestFrame = deps.requestFrame ?? ((fn) => requestAnimationFrame(fn));
  const cancelFrame = deps.cancelFrame ?? ((id) => cancelAnimationFrame(id));

  const store = createStore<ReportEditorState>()(initialState);
  const get = () => store.getState();
  const set = (patch: Partial<ReportEditorState>) => store.setState(patch);

  let alive = true;
  // Aborted when the editor goes: its streams end in the host too.
  let streams = new AbortController();
  const timers = new Set<ReturnType<typeof setTimeout>>();
  let marksTimer: ReturnType<typeof setTimeout> | null = null;
  let frame = 0;
  let validationSeq = 0;
  let autoValidated = false;
  let stream = { raw: '', buffer: '', firstToken: false };

  const later = (fn: () => void, ms: number) => {
    const t = setTimer(() => {
      timers.delete(t);
      if (alive) fn();
    }, ms);
    timers.add(t);
    return t;
  };

  // Reads only the elements an edit replaced, so reading the text on every change stays cheap.
  const readValue = createValueReader();
  const shownText = () => readValue(surface.value()).text;

  // A keystroke leaves the text, its words and "Unsaved" to after the frame that shows the key;
  // anything that stores or compares the text reads it from the editor itself.
  interface Behind {
    frame: number;
    timer: ReturnType<typeof setTimeout> | null;
  }
  let behind: Behind | null = null;
  function refreshAfterFrame() {
    if (behind) return;
    const b: Behind = { frame: 0, timer: null };
    b.frame = requestFrame(() => {
      b.frame = 0;
      b.timer = later(refresh, 0);
    });
    behind = b;
  }
  function dropBehind() {
    const b = behind as Behind | null;
    behind = null;
    if (!b) return;
    if (b.frame) cancelFrame(b.frame);
    if (b.timer) {
      clearTimer(b.timer);
      timers.delete(b.timer);
    }
  }

  /** The flags that follow the shown text and what the store holds. */
  function refresh() {
    dropBehind();
    const { text, words } = readValue(surface.value());
    const viewing = doc.getState().viewingVersionId;
    set({
      text,
      words,
      viewedVersionId: viewing,
      edited: get().loaded && viewing === null && !doc.holds(text),
      storedEmpty: doc.holds(''),
      problem: doc.getState().problem,
    });
  }

  /** Puts a text into the editor, as the editor writes it back. */
  function show(text: string) {
    surface.show(text ? textToEditorValue(text) : emptyEditorValue());
    refresh();
  }

  const doc = createReportDocument({
    getText: shownText,
    showText: show,
    save: (id, text) => reports.updateReport(id, { restructure_report: text }),
  });
  let unsubscribe = () => {};

  /** What the store holds now, as the editor writes it: merely opening a report is no edit. */
  function stored(text: string) {
    doc.open(reportId, asWritten(text));
    refresh();
  }

  /**
   * Stores the shown latest text unless the store holds it already. Answers whether the store
   * holds what is shown; a failure is logged with `failure`.
   */
  async function storeEdit(failure: string): Promise<boolean> {
    const s = get();
    if (!s.loaded || s.viewedVersionId !== null) return false;
    try {
      await doc.store(shownText());
      return true;
    } catch (err) {
      console.error(failure, err);
      return false;
    } finally {
      if (alive) refresh();
    }
  }

  /** A run takes the text: an edit is stored first; no run starts while the store lacks it. */
  async function beginRun(kind: ReportRunKind, failure: string): Promise<ReportRun | null> {
    await storeEdit(failure);
    const run = await doc.startRun(kind);
    if (alive) refresh();
    return run && alive ? run : null;
  }

  // ---- load ---------------------------------------------------------------------------------

  async function load(full: boolean): Promise<void> {
    if (full) set({ loading: true });
    try {
      const [fetched, list] = await Promise.all([reports.getReportById(reportId), reports.getReportVersions(reportId, 5)]);
      if (!alive) return;
      const text = latestText(fetched.latest_version);
      const items = versionItems(list.versions ?? []);
      set({
        currentVersion: fetched.latest_version?.version_number ?? null,
        templateId: fetched.latest_version?.template_id ?? null,
        versions: items,
        versionTotal: list.total_versions ?? items.length,
      });
      if (full) {
        set({ loaded: true, banner: null });
        doc.open(reportId, asWritten(text));
        doc.dropView();
        show(text);
      }
      stored(text);
    } catch (err) {
      console.error('Failed to load report data:', err);
      if (!alive) return;
      set({ banner: 'Failed to load report data' });
      notify(`Failed to load report: ${errorText(err)}`, { kind: 'error', title: 'Error' });
    } finally {
      if (alive && full) set({ loading: false });
    }
  }

  function loadChoices(): void {
    loadTemplateChoices(deps.templates)
      .then((list) => alive && set({ choices: list }))
      .catch((err) => {
        console.error('Failed to load templates:', err);
        if (alive) set({ choices: [] });
      });
  }

  // ---- validation ---------------------------------------------------------------------------

  async function runValidation(saveFirst = true, preferCached = false): Promise<void> {
    if (!get().loaded) return;
    const seq = ++validationSeq;
    set({ validating: true, banner: null, resultsOpen: true, resultsClosing: false });
    if (saveFirst) await storeEdit('Failed to save before validation:');
    try {
      const outputs = await deps.validator.validateReport({ report_id: Number(reportId), prefer_cached: preferCached });
      // An answer to an older request never replaces a newer one's cards.
      if (alive && seq === validationSeq) set({ agentOutputs: outputs });
    } catch (err) {
      console.error('Validation failed:', err);
      if (alive && seq === validationSeq) {
        const text = 'Failed to validate report. Please try again.';
        set({ banner: text });
        notify(text, { kind: 'error', title: 'Validation Error' });
      }
    } finally {
      if (alive && seq === validationSeq) set({ validating: false });
    }
  }

  /** The validation an opening from the floater asks for: once, after the first load. */
  function autoValidate(): void {
    if (autoValidated || !get().loaded) return;
    autoValidated = true;
    void runValidation(false, true);
  }

  // ---- template switch ----------------------------------------------------------------------

  function clearPreview() {
    cancelFrame(frame);
    frame = 0;
    stream = { raw: '', buffer: '', firstToken: false };
    set({ previewText: '', previewShown: false });
  }

  function flushPreview() {
    frame = 0;
    if (!alive) return;
    stream.raw += stream.buffer;
    stream.buffer = '';
    // Cut on the whole text streamed so far, so that what follows the block never shows either.
    set({ previewText: cutDiagnosticTags(stream.raw) });
  }

  async function switchTemplate(choice: TemplateChoice): Promise<void> {
    if (choice.id === get().templateId || !canWrite(get())) return;
    set({ skeleton: true, regenerating: true });
    clearPreview();
    // The stream rebuilds from the stored copy: an unsaved edit is stored first.
    const run = await beginRun('rebuild', 'Failed to save before template switch:');
    let finalText = '';
    const endRun = () => {
      if (!alive) return;
      set({ regenerating: false, skeleton: false });
      clearPreview();
    };
    if (!run) return endRun();
    const failed = (text: string | undefined) => {
      if (!run.live()) return;
      notify(`Failed to regenerate with new template: ${text ?? ''}`, { kind: 'error', title: 'Error' });
      endRun();
      void run.fail();
    };
    try {
      await reports.fullRegenerateStream(reportId, deps.userId(), choice.id, {
        signal: streams.signal,
        onReportId: () => {},
        onInterrupt: () => {},
        onToken: (_node, content) => {
          if (!run.live()) return;
          stream.buffer += typeof content === 'string' ? content : '';
          if (!stream.firstToken) {
            stream.firstToken = true;
            set({ skeleton: false, previewShown: true, previewText: '' });
          }
          if (!frame) frame = requestFrame(flushPreview);
        },
        onNodeComplete: (node, data) => {
          if (!run.live() || node !== 'format_and_store' || typeof data.restructure_report !== 'string') return;
          finalText = data.restructure_report;
          set({ previewText: finalText });
        },
        onDone: async () => {
          if (!run.live()) return;
          set({ templateId: choice.id });
          let text = finalText;
          if (!text) {
            try {
              text = latestText((await reports.getReportById(reportId)).latest_version);
            } catch (err) {
              console.error('Failed to fetch report after regeneration:', err);
            }
          }
          if (!run.live()) return;
          if (text) show(text);
          // The back-end stored what it sent; the partial load reads what it holds.
          run.finish();
          void load(false);
          endRun();
          later(() => void runValidation(false, false), VALIDATE_AFTER_SWITCH_MS);
        },
        onError: failed,
      });
    } catch (err) {
      failed(errorText(err));
    }
  }

  // ---- instruction-driven regeneration -------------------------------------------------------

  function clearMarksTimer() {
    if (marksTimer) {
      clearTimer(marksTimer);
      timers.delete(marksTimer);
      marksTimer = null;
    }
  }

  /** The whole-report regeneration; within `owner`'s run when a surgical run hands over to it. */
  async function runFallbackRegeneration(said: string, owner: ReportRun | null = null): Promise<void> {
    set({ regenerating: true, skeleton: true });
    const run = owner ?? (await beginRun('rebuild', 'Failed to save before regeneration:'));
    if (!run) {
      if (alive) set({ regenerating: false, skeleton: false });
      return;
    }
    try {
      const answer = await reports.regenerateReport(said, reportId, deps.userId(), get().templateId ?? -1);
      const next = answer?.restructure_report;
      if (!next) throw new Error('Invalid response: restructure_report not found');
      if (!run.live()) return;
      show(next);
      run.finish();
      surface.focus();
      await load(false);
      set({ regenerating: false, skeleton: false });
      later(() => void runValidation(false, false).catch((err) => console.error('Auto-validation after regeneration failed:', err)), VALIDATE_AFTER_FALLBACK_MS);
    } catch (err) {
      console.error('Report regeneration error:', err);
      if (!alive) return;
      set({ regenerating: false, skeleton: false });
      void run.fail();
      notify(`Failed to regenerate report: ${errorText(err, 'An unexpected error occurred')}`, { kind: 'error', title: 'Error' });
    }
  }

  async function runSurgicalRegeneration(said: string): Promise<void> {
    if (!reportId || said.trim() === '' || !canWrite(get())) return;
    set({ regenerating: true });
    const run = await beginRun('surgical', 'Failed to save before surgical regeneration:');
    if (!run) {
      if (alive) set({ regenerating: false });
      return;
    }
    const start = shownText();
    let working = start;
    let preview = start;
    let fullRebuild = false;
    const edits = new Map<string, SectionEdit>();
    const regenerating = new Set<string>();
    const key = (name: string) => name.trim().replace(/:$/, '').toUpperCase();
    set({ surgical: { text: start, changed: [], removed: [] } });
    const endAll = () => {
      set({ regeneratingSections: [], surgical: null, regenerating: false });
      void run.fail();
    };
    try {
      await reports.surgicalRegenerateStream(said, reportId, deps.userId(), {
        signal: streams.signal,
        onReportId: () => {},
        onNodeComplete: () => {},
        onInterrupt: () => {},
        onToken: () => {},
        onChangeAnalysis: (d) => {
          if (!run.live()) return;
          const path = d.execution_path;
          if (path === 'full_rebuild' || path === 'clean_report') {
            fullRebuild = true;
            return;
          }
          for (const name of Array.isArray(d.affected_sections) ? d.affected_sections : []) regenerating.add(String(name));
          set({ regeneratingSections: [...regenerating] });
        },
        onSectionComplete: (d) => {
          const section = String(d.section ?? '');
          const content = String(d.content ?? '');
          working = replaceKeepingGap(working, section, content);
          const edit = sectionEdit(sectionBodyLines(start, section), content);
          if (edit) edits.set(section, edit);
          preview = replaceKeepingGap(preview, section, content);
          for (const name of [...regenerating]) if (key(name) === key(section)) regenerating.delete(name);
          if (!run.live()) return;
          set({ regeneratingSections: [...regenerating], surgical: { text: preview, changed: [], removed: [] } });
        },
        onFullRebuildRedirect: () => {
          fullRebuild = true;
        },
        onDone: (data) => {
          if (!run.live()) return;
          set({ regeneratingSections: [] });
          // A rebuild follows once the stream call ends; no validation of the text it replaces.
          if (fullRebuild) return;
          if (data.report_id) void load(false);
          clearMarksTimer();
          if (edits.size > 0) {
            const all = [...edits.values()];
            show(working);
            set({ surgical: { text: withRemovedLinesAbove(preview, edits), changed: all.flatMap((e) => e.added), removed: all.flatMap((e) => e.removed) } });
            marksTimer = later(() => {
              marksTimer = null;
              set({ surgical: null });
            }, MARKS_SHOWN_MS);
          } else {
            if (working) show(working);
            set({ surgical: null });
          }
          run.finish();
          set({ regenerating: false });
          later(() => void runValidation(false, false), VALIDATE_AFTER_SURGICAL_MS);
        },
        onError: (text) => {
          console.error('Surgical regeneration error:', text);
          if (!run.live()) return;
          endAll();
          notify(`Surgical regeneration failed: ${text ?? ''}`, { kind: 'error', title: 'Error' });
        },
      });
      if (fullRebuild && run.live()) {
        set({ regeneratingSections: [], surgical: null });
        await runFallbackRegeneration(said, run);
      } else if (run.live()) {
        // The stream ended without "done" or "error": the text before it is back and stored.
        endAll();
      }
    } catch (err) {
      console.error('Surgical regeneration failed:', err);
      if (run.live()) endAll();
    }
  }

  // ---- saves and versions -------------------------------------------------------------------

  async function save(): Promise<void> {
    const s = get();
    if (!s.loaded || s.viewedVersionId !== null) return;
    set({ saving: true });
    try {
      // The document sends nothing when the store holds the text already.
      const sent = !doc.holds(shownText());
      await doc.store(shownText());
      if (!alive) return;
      doc.clearProblem();
      set({ banner: null });
      if (sent) deps.onSave();
      notify('Report saved successfully', { kind: 'success', title: 'Saved' });
    } catch (err) {
      if (!alive) return;
      set({ banner: 'Failed to save report' });
      notify(`Failed to save report: ${errorText(err)}`, { kind: 'error', title: 'Error' });
    } finally {
      if (alive) {
        set({ saving: false });
        refresh();
      }
    }
  }

  async function saveNew(): Promise<void> {
    const s = get();
    if (!s.loaded || s.viewedVersionId !== null) return;
    const text = shownText();
    set({ saving: true });
    try {
      const v = await reports.createNewVersion(reportId, { restructure_report: text });
      if (!alive) return;
      await load(false);
      set({ banner: null });
      notify(`Saved as ${v?.version_label || `Draft ${v?.version_number}`}`, { kind: 'success', title: 'Success' });
    } catch (err) {
      if (!alive) return;
      set({ banner: 'Failed to save as new version' });
      notify(`Failed to save as new version: ${errorText(err)}`, { kind: 'error', title: 'Error' });
    } finally {
      if (alive) set({ saving: false });
    }
  }

  async function backToCurrent(): Promise<void> {
    try {
      const fetched = await reports.getReportById(reportId);
      if (!alive) return;
      const text = latestText(fetched.latest_version);
      doc.dropView();
      show(text);
      stored(text);
      if (fetched.latest_version?.template_id) set({ templateId: fetched.latest_version.template_id });
    } catch (err) {
      console.error('Failed to reload latest version:', err);
    }
    if (!alive) return;
    await load(false);
    // Whatever the fetch did, the latest is what the editor edits now.
    if (doc.getState().viewingVersionId !== null) doc.backToLatest();
  }

  /** Answers whether the shown text may go: asks first when it holds unsaved edits. */
  async function confirmLeave(): Promise<boolean> {
    if (!get().loaded || doc.getState().viewingVersionId !== null || doc.holds(shownText())) return true;
    return deps.confirmDiscard();
  }

  async function viewVersion(id: number): Promise<void> {
    const entry = get().versions.find((v) => v.version_id === id);
    if (!entry) {
      notify('Version not found', { kind: 'error', title: 'Error' });
      return;
    }
    if (entry.version_number === get().currentVersion) {
      if (get().viewedVersionId !== null) void backToCurrent();
      return;
    }
    if (!(await confirmLeave()) || !alive) return;
    doc.viewVersion(entry.version_id, entry.content);
    if (entry.template_id) set({ templateId: entry.template_id });
  }

  /** A new latest version from `content` (a viewed or a listed one), as one run. */
  async function newLatest(content: string): Promise<boolean> {
    // Back on the latest first, so that a failure leaves the latest shown and stored.
    if (doc.getState().viewingVersionId !== null) await backToCurrent();
    const run = await beginRun('restore', 'Failed to save before restoring:');
    if (!run) return false;
    set({ saving: true });
    try {
      await reports.createNewVersion(reportId, { restructure_report: content });
      if (!run.live()) return false;
      show(content);
      run.finish();
      await load(false);
      return alive;
    } catch (err) {
      // Nothing was stored: the latest is still what the store holds.
      if (run.live()) run.finish();
      throw err;
    } finally {
      if (alive) set({ saving: false });
    }
  }

  async function editFromVersion(): Promise<void> {
    const viewed = viewedVersion(get());
    if (!viewed || !get().loaded) return;
    const next = (get().currentVersion ?? 0) + 1;
    const yes = await deps.confirm(
      `This will create a new version (v${next}) from Version ${viewed.version_number} and open it for editing. Continue?`,
      'Create New Version from This?',
    );
    if (!yes || !alive) return;
    try {
      if (await newLatest(viewed.content)) notify('New version created from this version', { kind: 'success', title: 'Success' });
    } catch {
      if (alive) notify('Failed to create new version', { kind: 'error', title: 'Error' });
    }
  }

  async function restore(entry: ReportVersionItem): Promise<void> {
    if (!get().loaded) return;
    const yes = await deps.confirm(
      'Are you sure you want to restore this version? This will create a new version with the restored content, preserving the current version in history.',
      'Restore Version?',
    );
    if (!yes || !alive) return;
    try {
      if (!(await newLatest(entry.content))) return;
      deps.onSave();
      notify('Version restored successfully', { kind: 'success', title: 'Success' });
    } catch (err) {
      if (!alive) return;
      set({ banner: 'Failed to restore version' });
      notify(`Failed to restore version: ${errorText(err)}`, { kind: 'error', title: 'Error' });
    }
  }

  return {
    store,
    start(): void {
      alive = true;
      unsubscribe = doc.subscribe(() => refresh());
      void load(true);
      loadChoices();
    },
    /** Another full load after a failed one. */
    retry: () => load(true),
    /** The editor's value changed (typing, undo, a paste). */
    noteChange: () => refreshAfterFrame(),
    shownText,
    runValidation,
    autoValidate,
    switchTemplate,
    runSurgicalRegeneration,
    runFallbackRegeneration,
    save,
    saveNew,
    backToCurrent,
    viewVersion,
    editFromVersion,
    restore,
    confirmLeave,
    closeResults(): void {
      if (!get().resultsOpen || get().resultsClosing) return;
      set({ resultsClosing: true });
      later(() => set({ resultsOpen: false, resultsClosing: false }), SLIDE_MS);
    },
    openResults: () => set({ resultsOpen: true, resultsClosing: false }),
    dispose(): void {
      alive = false;
      streams.abort();
      streams = new AbortController();
      unsubscribe();
      doc.close();
      cancelFrame(frame);
      dropBehind();
      for (const t of timers) clearTimer(t);
      timers.clear();
    },
  };
}

export type ReportEditorController = ReturnType<typeof createReportEditorController>;
