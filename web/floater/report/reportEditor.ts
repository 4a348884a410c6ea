// The shown report as the user changes it: typed edits, dictated insertions, undo and redo, the
// auto-save, and the stored versions. Every change of the report text that is not the
// generation's own comes through here, so each one is noted for undo and saved the same way.
import type { ReportService } from '../../core/reports';
import { normalizeReportText } from '../text/normalizeReportText';
import { appendReportDictation, insertIntoReport } from '../text/dictationText';
import type { FloaterStore } from '../state/floaterStore';
import { createReportEditing } from './editing';
import type { ReportPanelStore, ReportVersionEntry } from './panelStore';

export const NOTICE_NOT_SAVED = 'Not saved: the report could not be stored. The text stays here; the next edit tries again.';

export interface ReportEditorDeps {
  store: FloaterStore;
  panel: ReportPanelStore;
  reports: Pick<ReportService, 'updateReport' | 'getReportVersions'>;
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

export function createReportEditor(deps: ReportEditorDeps) {
  const { store, panel } = deps;
  const get = () => store.getState();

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
  const viewingOld = () => panel.getState().viewingVersionId !== null;
  const editableReportId = () => (viewingOld() ? 0 : (get().currentReport?.report_id ?? 0));
  const showText = (text: string) => get().set({ reportText: text });

  const editing = createReportEditing({
    getText: () => get().reportText,
    setText: showText,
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

  return {
    /** The generation's own text: shown as it stands, neither an undo step nor an edit. */
    showText,
    queueSave,

    /** A typed change in the report editor. */
    edit(text: string) {
      const before = get().reportText;
      // One change of the store per key, so its readers render once.
      get().set((s) => ({ reportText: text, editCount: s.editCount + 1 }));
      if (viewingOld()) return;
      editing.noteChange(before);
      editing.scheduleSave(get().currentReport?.report_id ?? 0, text);
    },

    /** Final dictated words at the report's caret; the caret follows them, the transcript logs them. */
    insertDictation(part: string) {
      const s = get();
      const before = s.reportText;
      const r = insertIntoReport(before, s.reportCaret, part);
      s.set({
        reportText: r.text,
        reportCaret: r.caret,
        reportCaretRestore: s.reportCaretRestore + 1,
        transcript: appendReportDictation(s.transcript, part),
      });
      // Undone and saved like a typed edit; `editCount` counts typed edits only.
      const report = get().currentReport;
      if (r.text === before || report === null || viewingOld()) return;
      editing.noteChange(before);
      editing.scheduleSave(report.report_id, r.text);
    },

    /** A click, focus, selection or key in the report text: dictation goes there next. */
    interaction(caret: number) {
      if (get().mode !== 'report') return;
      get().set({ insertionTarget: 'report', reportCaret: caret });
    },

    undo: () => editing.undo(),
    redo: () => editing.redo(),
    flushSave: () => editing.flushSave(),

    /** The history belongs to one text: a new report, case or version starts it again. */
    clearHistory: () => editing.clearHistory(),

    /** A waiting edit goes out to its own report, and the history ends. */
    close() {
      void editing.flushSave();
      editing.clearHistory();
    },

    loadVersions,

    selectVersion(versionId: number) {
      const { versions } = panel.getState();
      const v = versions.find((x) => x.version_id === versionId);
      if (!v) return;
      void editing.flushSave();
      editing.clearHistory();
      const latest = versions[versions.length - 1];
      panel.getState().set({ viewingVersionId: v === latest ? null : v.version_id });
      showText(normalizeReportText(v.content));
    },

    backToLatest() {
      const { versions } = panel.getState();
      panel.getState().set({ viewingVersionId: null });
      if (versions.length > 0) showText(normalizeReportText(versions[versions.length - 1].content));
    },

    dispose: () => editing.dispose(),
  };
}

export type ReportEditor = ReturnType<typeof createReportEditor>;
