// The report editor's rules, apart from its looks: the load (write actions stay off until one
// has succeeded), saving in place and as a new version, the versions (view, back, edit from one,
// restore), the validation and the runs that replace the text (template switch, instruction,
// whole-report regeneration). A text equal to the stored one is never sent, a viewed version is
// never saved into the latest, and unsaved edits are never dropped without a question.
import { createStore } from 'zustand/vanilla';
import { errorText } from '../../core/lib';
import type { ReportService } from '../../core/reports';
import { replaceSectionBody, sectionBodyLines, sectionEdit, withRemovedLinesAbove, type SectionEdit } from '../../core/sections';
import type { AgentOutput, ValidatorService } from '../../core/validation';
import { cutDiagnosticTags, editorValueToText, emptyEditorValue, textToEditorValue, type EditorValue } from './reportText';
import type { ReportsServices } from './services';
import { loadTemplateChoices, type TemplateChoice } from './templateChoices';
import { latestText, versionItems, type ReportVersionItem } from './versions';

export const VALIDATE_AFTER_SWITCH_MS = 100;
export const VALIDATE_AFTER_SURGICAL_MS = 200;
export const VALIDATE_AFTER_FALLBACK_MS = 100;
export const MARKS_SHOWN_MS = 10_000;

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
  /** The stored text as the editor writes it back: an unedited report equals it. */
  baseline: string;
  /** The text the editor shows now. */
  text: string;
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
  baseline: '',
  text: '',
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
  regeneratingSections: [],
  surgical: null,
});

/** The stored text as the editor writes it back, so that merely opening a report is no edit. */
export const asWritten = (text: string) => editorValueToText(textToEditorValue(text));

export const viewedVersion = (s: Pick<ReportEditorState, 'versions' | 'viewedVersionId'>) => s.versions.find((v) => v.version_id === s.viewedVersionId) ?? null;

/** The shown text differs from the stored one and is the latest's (not a viewed version). */
export const isEdited = (s: Pick<ReportEditorState, 'loaded' | 'viewedVersionId' | 'text' | 'baseline'>) =>
  s.loaded && s.viewedVersionId === null && s.text !== s.baseline;

/** What may write: a loaded report, nothing running, the latest version shown. */
export const canWrite = (s: ReportEditorState) => s.loaded && !s.regenerating && !s.validating && s.viewedVersionId === null;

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

  const shownText = () => editorValueToText(surface.value());

  /** Puts a text into the editor; the state follows it. */
  function show(text: string) {
    const value = text ? textToEditorValue(text) : emptyEditorValue();
    surface.show(value);
    set({ text: editorValueToText(value) });
  }

  const storedAs = (text: string) => set({ baseline: asWritten(text) });

  /**
   * Stores the shown text when it differs from the stored one (the latest's only). Answers
   * whether the store now holds what is shown; a failure is logged with `failure`.
   */
  async function storeEdit(failure: string): Promise<boolean> {
    const s = get();
    if (!s.loaded || s.viewedVersionId !== null) return false;
    const text = shownText();
    if (text === s.baseline) return true;
    try {
      await reports.updateReport(reportId, { restructure_report: text });
      if (alive) set({ baseline: text });
      return true;
    } catch (err) {
      console.error(failure, err);
      return false;
    }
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
        show(text);
        set({ viewedVersionId: null, loaded: true, banner: null });
      }
      storedAs(text);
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
    set({ validating: true, banner: null, resultsOpen: true });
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
    await storeEdit('Failed to save before template switch:');
    let finalText = '';
    const endRun = () => {
      if (!alive) return;
      set({ regenerating: false, skeleton: false });
      clearPreview();
    };
    const failed = (text: string | undefined) => {
      notify(`Failed to regenerate with new template: ${text ?? ''}`, { kind: 'error', title: 'Error' });
      endRun();
    };
    try {
      await reports.fullRegenerateStream(reportId, deps.userId(), choice.id, {
        onReportId: () => {},
        onInterrupt: () => {},
        onToken: (_node, content) => {
          if (!alive) return;
          stream.buffer += typeof content === 'string' ? content : '';
          if (!stream.firstToken) {
            stream.firstToken = true;
            set({ skeleton: false, previewShown: true, previewText: '' });
          }
          if (!frame) frame = requestFrame(flushPreview);
        },
        onNodeComplete: (node, data) => {
          if (node !== 'format_and_store' || typeof data.restructure_report !== 'string') return;
          finalText = data.restructure_report;
          set({ previewText: finalText });
        },
        onDone: async () => {
          if (!alive) return;
          set({ templateId: choice.id });
          let text = finalText;
          if (!text) {
            try {
              text = latestText((await reports.getReportById(reportId)).latest_version);
            } catch (err) {
              console.error('Failed to fetch report after regeneration:', err);
            }
          }
          if (!alive) return;
          if (text) {
            show(text);
            storedAs(text);
          }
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

  async function runFallbackRegeneration(said: string): Promise<void> {
    set({ regenerating: true, skeleton: true });
    await storeEdit('Failed to save before regeneration:');
    try {
      const answer = await reports.regenerateReport(said, reportId, deps.userId(), get().templateId ?? -1);
      const next = answer?.restructure_report;
      if (!next) throw new Error('Invalid response: restructure_report not found');
      if (!alive) return;
      show(next);
      surface.focus();
      await load(false);
      storedAs(next);
      set({ regenerating: false, skeleton: false });
      later(() => void runValidation(false, false).catch((err) => console.error('Auto-validation after regeneration failed:', err)), VALIDATE_AFTER_FALLBACK_MS);
    } catch (err) {
      console.error('Report regeneration error:', err);
      if (!alive) return;
      set({ regenerating: false, skeleton: false });
      notify(`Failed to regenerate report: ${errorText(err, 'An unexpected error occurred')}`, { kind: 'error', title: 'Error' });
    }
  }

  async function runSurgicalRegeneration(said: string): Promise<void> {
    if (!reportId || said.trim() === '' || !canWrite(get())) return;
    set({ regenerating: true });
    const start = shownText();
    let working = start;
    let preview = start;
    let fullRebuild = false;
    const edits = new Map<string, SectionEdit>();
    const regenerating = new Set<string>();
    const key = (name: string) => name.trim().replace(/:$/, '').toUpperCase();
    set({ surgical: { text: start, changed: [], removed: [] } });
    const endAll = () => set({ regeneratingSections: [], surgical: null, regenerating: false });
    await storeEdit('Failed to save before surgical regeneration:');
    try {
      await reports.surgicalRegenerateStream(said, reportId, deps.userId(), {
        onReportId: () => {},
        onNodeComplete: () => {},
        onInterrupt: () => {},
        onToken: () => {},
        onChangeAnalysis: (d) => {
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
          working = replaceSectionBody(working, section, content);
          const edit = sectionEdit(sectionBodyLines(start, section), content);
          if (edit) edits.set(section, edit);
          preview = replaceSectionBody(preview, section, content);
          for (const name of [...regenerating]) if (key(name) === key(section)) regenerating.delete(name);
          if (!alive) return;
          set({ regeneratingSections: [...regenerating], surgical: { text: preview, changed: [], removed: [] } });
        },
        onFullRebuildRedirect: () => {
          fullRebuild = true;
        },
        onDone: (data) => {
          if (!alive) return;
          set({ regeneratingSections: [] });
          // A rebuild follows once the stream call ends; no validation of the text it replaces.
          if (fullRebuild) return;
          if (data.report_id) void load(false);
          clearMarksTimer();
          if (edits.size > 0) {
            const all = [...edits.values()];
            show(working);
            storedAs(working);
            set({ surgical: { text: withRemovedLinesAbove(preview, edits), changed: all.flatMap((e) => e.added), removed: all.flatMap((e) => e.removed) } });
            marksTimer = later(() => {
              marksTimer = null;
              set({ surgical: null });
            }, MARKS_SHOWN_MS);
          } else {
            if (working) {
              show(working);
              storedAs(working);
            }
            set({ surgical: null });
          }
          set({ regenerating: false });
          later(() => void runValidation(false, false), VALIDATE_AFTER_SURGICAL_MS);
        },
        onError: (text) => {
          console.error('Surgical regeneration error:', text);
          if (!alive) return;
          endAll();
          notify(`Surgical regeneration failed: ${text ?? ''}`, { kind: 'error', title: 'Error' });
        },
      });
      if (fullRebuild && alive) {
        set({ regeneratingSections: [], surgical: null });
        await runFallbackRegeneration(said);
      }
    } catch (err) {
      console.error('Surgical regeneration failed:', err);
      if (alive) endAll();
    }
  }

  // ---- saves and versions -------------------------------------------------------------------

  async function save(): Promise<void> {
    const s = get();
    if (!s.loaded || s.viewedVersionId !== null) return;
    const text = shownText();
    // The store already holds this text: nothing to send.
    if (text === s.baseline) {
      set({ banner: null });
      notify('Report saved successfully', { kind: 'success', title: 'Saved' });
      return;
    }
    set({ saving: true });
    try {
      await reports.updateReport(reportId, { restructure_report: text });
      if (!alive) return;
      set({ baseline: text, banner: null });
      deps.onSave();
      notify('Report saved successfully', { kind: 'success', title: 'Saved' });
    } catch (err) {
      if (!alive) return;
      set({ banner: 'Failed to save report' });
      notify(`Failed to save report: ${errorText(err)}`, { kind: 'error', title: 'Error' });
    } finally {
      if (alive) set({ saving: false });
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
      set({ baseline: text, banner: null });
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
      show(text);
      storedAs(text);
      if (fetched.latest_version?.template_id) set({ templateId: fetched.latest_version.template_id });
    } catch (err) {
      console.error('Failed to reload latest version:', err);
    }
    if (!alive) return;
    await load(false);
    set({ viewedVersionId: null });
  }

  /** Answers whether the shown text may go: asks first when it holds unsaved edits. */
  async function confirmLeave(): Promise<boolean> {
    if (!isEdited({ ...get(), text: get().loaded ? shownText() : get().text })) return true;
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
    show(entry.content);
    set({ viewedVersionId: entry.version_id });
    if (entry.template_id) set({ templateId: entry.template_id });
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
    set({ saving: true });
    try {
      await reports.createNewVersion(reportId, { restructure_report: viewed.content });
      if (!alive) return;
      await load(false);
      show(viewed.content);
      set({ viewedVersionId: null });
      storedAs(viewed.content);
      notify('New version created from this version', { kind: 'success', title: 'Success' });
    } catch {
      if (alive) notify('Failed to create new version', { kind: 'error', title: 'Error' });
    } finally {
      if (alive) set({ saving: false });
    }
  }

  async function restore(entry: ReportVersionItem): Promise<void> {
    if (!get().loaded) return;
    const yes = await deps.confirm(
      'Are you sure you want to restore this version? This will create a new version with the restored content, preserving the current version in history.',
      'Restore Version?',
    );
    if (!yes || !alive) return;
    set({ saving: true });
    try {
      await reports.createNewVersion(reportId, { restructure_report: entry.content });
      if (!alive) return;
      await load(false);
      if (!alive) return;
      show(entry.content);
      set({ viewedVersionId: null });
      storedAs(entry.content);
      deps.onSave();
      notify('Version restored successfully', { kind: 'success', title: 'Success' });
    } catch (err) {
      if (!alive) return;
      set({ banner: 'Failed to restore version' });
      notify(`Failed to restore version: ${errorText(err)}`, { kind: 'error', title: 'Error' });
    } finally {
      if (alive) set({ saving: false });
    }
  }

  return {
    store,
    start(): void {
      alive = true;
      void load(true);
      loadChoices();
    },
    /** Another full load after a failed one. */
    retry: () => load(true),
    /** The editor's value changed (typing, undo, a paste). */
    noteChange: () => set({ text: shownText() }),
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
    closeResults: () => set({ resultsOpen: false }),
    openResults: () => set({ resultsOpen: true }),
    dispose(): void {
      alive = false;
      cancelFrame(frame);
      for (const t of timers) clearTimer(t);
      timers.clear();
    },
  };
}

export type ReportEditorController = ReturnType<typeof createReportEditorController>;
