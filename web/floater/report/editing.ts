// Editing of the shown report: undo snapshots that settle after a pause, redo, and the
// auto-save after the last change. A pending save carries the report id it was made for, so
// flushing it later (Generate, Next case, a version change) can never write one report's text
// into another; while that report is still shown, the save sends what the panel shows then.

export const SNAPSHOT_DELAY_MS = 500;
export const AUTO_SAVE_DELAY_MS = 1500;
export const UNDO_LIMIT = 50;

export interface HistoryFlags {
  canUndo: boolean;
  canRedo: boolean;
}

export interface ReportEditingDeps {
  getText: () => string;
  /** Shows `text` as the report text (undo, redo). */
  setText: (text: string) => void;
  onHistoryChange: (flags: HistoryFlags) => void;
  updateReport: (reportId: number, body: { restructure_report: string }) => Promise<unknown>;
  /** Told of every save that went out, so a cached copy of the latest version can follow it. */
  onSaved?: (reportId: number, text: string) => void;
  /** The report whose text is shown and may be saved now; 0 when none (or an old version is shown). */
  editableReportId?: () => number;
  snapshotDelayMs?: number;
  autoSaveDelayMs?: number;
  limit?: number;
}

export function createReportEditing(deps: ReportEditingDeps) {
  const snapshotDelay = deps.snapshotDelayMs ?? SNAPSHOT_DELAY_MS;
  const autoSaveDelay = deps.autoSaveDelayMs ?? AUTO_SAVE_DELAY_MS;
  const limit = deps.limit ?? UNDO_LIMIT;

  let undoStack: string[] = [];
  let redoStack: string[] = [];
  let snapshotBase: string | null = null;
  let snapshotTimer: ReturnType<typeof setTimeout> | null = null;
  let saveTimer: ReturnType<typeof setTimeout> | null = null;
  let pendingSave: { reportId: number; text: string } | null = null;

  const flags = () => deps.onHistoryChange({ canUndo: undoStack.length > 0, canRedo: redoStack.length > 0 });

  function pushUndo(text: string) {
    undoStack.push(text);
    if (undoStack.length > limit) undoStack.splice(0, undoStack.length - limit);
  }

  /** Settles a pending snapshot now: its base goes on the undo stack when the text moved on. */
  function settleSnapshot(): boolean {
    if (snapshotTimer !== null) clearTimeout(snapshotTimer);
    snapshotTimer = null;
    const base = snapshotBase;
    snapshotBase = null;
    if (base === null || base === deps.getText()) return false;
    pushUndo(base);
    redoStack = [];
    return true;
  }

  function save(job: { reportId: number; text: string }): Promise<void> {
    // The report is still the one shown: what the panel shows last is what gets stored.
    const text = deps.editableReportId?.() === job.reportId ? deps.getText() : job.text;
    deps.onSaved?.(job.reportId, text);
    return deps.updateReport(job.reportId, { restructure_report: text }).then(
      () => undefined,
      (err) => console.error('Auto-save failed:', err),
    );
  }

  /** Undo and redo are edits too: the text they produce is saved like a typed one. */
  function saveAfterHistoryStep() {
    const id = deps.editableReportId?.() ?? 0;
    if (id) editing.scheduleSave(id, deps.getText());
  }

  const editing = {
    /** The text before a change becomes the snapshot base unless one is pending; the wait restarts. */
    noteChange(before: string): void {
      if (snapshotBase === null) snapshotBase = before;
      if (snapshotTimer !== null) clearTimeout(snapshotTimer);
      snapshotTimer = setTimeout(() => {
        if (settleSnapshot()) flags();
      }, snapshotDelay);
    },

    /** Saves `text` as report `reportId` once no further change came for the delay. */
    scheduleSave(reportId: number, text: string): void {
      if (saveTimer !== null) clearTimeout(saveTimer);
      saveTimer = null;
      pendingSave = reportId ? { reportId, text } : null;
      if (pendingSave === null) return;
      saveTimer = setTimeout(() => {
        saveTimer = null;
        const job = pendingSave;
        pendingSave = null;
        if (job) void save(job);
      }, autoSaveDelay);
    },

    /** Sends a waiting save at once, to the report and with the text it was made for. */
    flushSave(): Promise<void> {
      if (saveTimer !== null) clearTimeout(saveTimer);
      saveTimer = null;
      const job = pendingSave;
      pendingSave = null;
      return job ? save(job) : Promise.resolve();
    },

    get hasPendingSave(): boolean {
      return pendingSave !== null;
    },

    undo(): void {
      settleSnapshot();
      if (undoStack.length === 0) {
        flags();
        return;
      }
      redoStack.push(deps.getText());
      deps.setText(undoStack.pop() as string);
      flags();
      saveAfterHistoryStep();
    },

    redo(): void {
      if (redoStack.length === 0) return;
      pushUndo(deps.getText());
      deps.setText(redoStack.pop() as string);
      flags();
      saveAfterHistoryStep();
    },

    clearHistory(): void {
      if (snapshotTimer !== null) clearTimeout(snapshotTimer);
      snapshotTimer = null;
      snapshotBase = null;
      undoStack = [];
      redoStack = [];
      flags();
    },

    dispose(): void {
      if (snapshotTimer !== null) clearTimeout(snapshotTimer);
      if (saveTimer !== null) clearTimeout(saveTimer);
      snapshotTimer = saveTimer = null;
    },
  };
  return editing;
}

export type ReportEditing = ReturnType<typeof createReportEditing>;
