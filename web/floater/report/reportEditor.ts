// The shown report as the user changes it: typed edits, dictated insertions, undo and redo, and
// the stored versions, over the window's report document (web/core/reports), which decides when
// the text is stored, keeps the version view and lets one run at a time take the text. Every
// change of the report text that is not a run's own comes through here.
import { createReportDocument, type ReportDocumentProblem, type ReportService } from '../../core/reports';
import { normalizeReportText } from '../text/normalizeReportText';
import { appendReportDictation, insertIntoReport, insertIntoTranscript } from '../text/dictationText';
import type { FloaterStore } from '../state/floaterStore';
import { createReportEditing } from './editing';
import type { ReportPanelStore, ReportVersionEntry } from './panelStore';

export const NOTICE_NOT_SAVED = 'Not saved: the report could not be stored. The text stays here; the next edit tries again.';
export const NOTICE_RUN_FAILED = 'Not updated: the back-end failed. The report is back as it was before.';
export const NOTICE_RUN_FAILED_NOT_SAVED = 'Not updated: the back-end failed. The report is back as it was before, but could not be stored; the next edit tries again.';
export const NOTICE_DISCARD = 'Not saved: your edits could not be stored. Press again to start a new case without them.';
const OWN_NOTICES = [NOTICE_NOT_SAVED, NOTICE_RUN_FAILED, NOTICE_RUN_FAILED_NOT_SAVED, NOTICE_DISCARD];

function noticeFor(problem: ReportDocumentProblem): string {
  if (problem.kind === 'saveFailed') return NOTICE_NOT_SAVED;
  return problem.stored ? NOTICE_RUN_FAILED : NOTICE_RUN_FAILED_NOT_SAVED;
}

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
  const showText = (text: string) => get().set({ reportText: text });
  const reportId = () => get().currentReport?.report_id ?? 0;

  const document = createReportDocument({
    getText: () => get().reportText,
    showText,
    save: (id, text) => deps.reports.updateReport(id, { restructure_report: text }),
  });
  document.open(reportId());
  // "Next case" with edits the store lacks: the first press says so, a second one drops them.
  let discardAsked = false;
  // The case's report is the document's; the panel shows its version view and what went wrong.
  const detachCase = store.subscribe((s, prev) => {
    if (s.currentReport?.report_id !== prev.currentReport?.report_id) document.open(reportId());
  });
  const detachDocument = document.subscribe((d) => {
    const p = panel.getState();
    if (p.viewingVersionId !== d.viewingVersionId) p.set({ viewingVersionId: d.viewingVersionId });
    const notice = d.problem ? noticeFor(d.problem) : null;
    if (notice !== null && p.notice !== notice) p.set({ notice });
    if (notice === null && p.notice !== null && OWN_NOTICES.includes(p.notice) && !discardAsked) p.set({ notice: null });
  });
  // A run that leaves the version view itself replaces the text; the document forgets the view.
  const detachPanel = panel.subscribe((p, prev) => {
    if (p.viewingVersionId === null && prev.viewingVersionId !== null) document.dropView();
  });

  const editing = createReportEditing({
    getText: () => get().reportText,
    setText: showText,
    onHistoryChange: (flags) => panel.getState().set(flags),
    onStep: () => document.edited(),
  });
  const viewingOld = () => document.getState().viewingVersionId !== null;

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
    document,
    /** A run's own text: shown as it stands, neither an undo step nor an edit. */
    showText,

    /** Stores a generation's final text as report `reportId`; rejects when that failed. */
    queueSave(id: number, text: string): Promise<void> {
      if (id === document.getState().reportId) return document.store(text);
      return deps.reports.updateReport(id, { restructure_report: text }).then(() => undefined);
    },

    /** A typed change in the report editor. */
    edit(text: string) {
      const before = get().reportText;
      // One change of the store per key, so its readers render once.
      get().set((s) => ({ reportText: text, editCount: s.editCount + 1 }));
      if (viewingOld()) return;
      editing.noteChange(before);
      document.edited();
    },

    /** Final dictated words at the report's caret; the caret follows them, the transcript logs them. */
    insertDictation(part: string) {
      const s = get();
      if (viewingOld()) {
        // An older version is read-only: the words go to the dictation, shown where they went.
        const t = insertIntoTranscript(s.transcript, s.transcript.length, part, s.reportSourceText);
        s.set({ transcript: t.text, transcriptCaret: t.caret, insertionTarget: 'transcript', panelTab: 'dictation' });
        return;
      }
      const before = s.reportText;
      const r = insertIntoReport(before, s.reportCaret, part);
      s.set({
        reportText: r.text,
        reportCaret: r.caret,
        reportCaretRestore: s.reportCaretRestore + 1,
        transcript: appendReportDictation(s.transcript, part),
      });
      // Undone and saved like a typed edit; `editCount` counts typed edits only.
      if (r.text === before || get().currentReport === null) return;
      editing.noteChange(before);
      document.edited();
    },

    /** A click, focus, selection or key in the report text: dictation goes there next. */
    interaction(caret: number) {
      if (get().mode !== 'report') return;
      get().set({ insertionTarget: 'report', reportCaret: caret });
    },

    undo: () => editing.undo(),
    redo: () => editing.redo(),
    /** The waiting save goes now; answers whether the store holds the shown text. */
    flushSave: () => document.flush(),

    /** The history belongs to one text: a new report, case or version starts it again. */
    clearHistory: () => editing.clearHistory(),

    /** The panel is left (minimised, collapsed): the latest text shows again and its save goes. */
    leave: () => document.leave(),

    /**
     * Before the case is dropped: answers whether it may go. Edits the store still lacks after one
     * more try keep the case, and the panel says a second press drops them.
     */
    async mayEndCase(): Promise<boolean> {
      if (await document.leave()) {
        discardAsked = false;
        return true;
      }
      if (discardAsked) {
        discardAsked = false;
        return true;
      }
      discardAsked = true;
      panel.getState().set({ notice: NOTICE_DISCARD });
      return false;
    },

    /** The case ends: a waiting edit still goes to its own report, then the document forgets it. */
    close() {
      discardAsked = false;
      void document.flush();
      document.close();
      editing.clearHistory();
    },

    loadVersions,

    selectVersion(versionId: number) {
      const { versions } = panel.getState();
      const v = versions.find((x) => x.version_id === versionId);
      if (!v) return;
      editing.clearHistory();
      if (v === versions[versions.length - 1]) document.backToLatest();
      else document.viewVersion(v.version_id, normalizeReportText(v.content));
    },

    backToLatest: () => document.backToLatest(),

    dispose() {
      detachCase();
      detachDocument();
      detachPanel();
      editing.dispose();
    },
  };
}

export type ReportEditor = ReturnType<typeof createReportEditor>;
