// The undo history of the shown report: snapshots that settle after a pause, undo and redo.
// When the text is saved is the report document's rule (web/core/reports), not this one's.

export const SNAPSHOT_DELAY_MS = 500;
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
  /** Undo and redo changed the text: it is an edit like a typed one. */
  onStep?: () => void;
  snapshotDelayMs?: number;
  limit?: number;
}

export function createReportEditing(deps: ReportEditingDeps) {
  const snapshotDelay = deps.snapshotDelayMs ?? SNAPSHOT_DELAY_MS;
  const limit = deps.limit ?? UNDO_LIMIT;

  let undoStack: string[] = [];
  let redoStack: string[] = [];
  let snapshotBase: string | null = null;
  let snapshotTimer: ReturnType<typeof setTimeout> | null = null;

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

  const editing = {
    /** The text before a change becomes the snapshot base unless one is pending; the wait restarts. */
    noteChange(before: string): void {
      if (snapshotBase === null) snapshotBase = before;
      if (snapshotTimer !== null) clearTimeout(snapshotTimer);
      snapshotTimer = setTimeout(() => {
        if (settleSnapshot()) flags();
      }, snapshotDelay);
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
      deps.onStep?.();
    },

    redo(): void {
      if (redoStack.length === 0) return;
      pushUndo(deps.getText());
      deps.setText(redoStack.pop() as string);
      flags();
      deps.onStep?.();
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
      snapshotTimer = null;
    },
  };
  return editing;
}

export type ReportEditing = ReturnType<typeof createReportEditing>;
