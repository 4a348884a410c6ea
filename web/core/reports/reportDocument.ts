// One stored report as a surface shows and edits it: the rules of saving its text live here, so
// the floater's panel and the workspace's report editor follow the same ones and write none of
// their own. The surface keeps the text on screen (its store, its editor) and hands the document
// a way to read and show it; the document decides when that text is stored.
//
//   const doc = createReportDocument({ getText, showText, save });
//   doc.open(reportId, storedText)  a report is shown; `storedText` is what the store holds (null: not known)
//   doc.edited()                    the user changed the shown text: it is saved 1.5 s after the last change
//   doc.flush()                     the waiting (or failed) save goes now; answers whether the store holds the text
//   doc.store(text)                 stores a text now (a generation's final text); rejects when that fails
//   doc.viewVersion(id, text)       an older version is shown, read-only; doc.backToLatest() shows the latest again
//   const run = await doc.startRun(kind)   a generation, regeneration, rebuild or restore takes the text;
//                                   null when another run has it or the waiting save could not be stored
//     run.live()                    still the document's run (no close, no other report)
//     run.finish()                  ended with "done": the text shown now is what the back-end stored
//     run.fail()                    failed or ended without "done": the text before it is shown and stored again
//   doc.leave()                     minimise, close, another report: back to the latest, the waiting save sent;
//                                   answers whether the store holds what was shown (false: ask before dropping it)
//   doc.close()                     forgets the report (after leave(), or once the user agreed to drop the edits)
//   doc.holds(text)                 whether the store holds `text` as the shown report's latest (saves on their way count)
//   doc.getState(), doc.subscribe(fn), doc.clearProblem()
//
// The rules:
// 1. Starting a run first sends the waiting save with the text as it stands; no save goes while a
//    run owns the text (edits then are not the user's).
// 2. A run that fails, or ends without "done", leaves the shown text equal to the stored one: the
//    text before it is shown again and stored, and `problem` says so.
// 3. A viewed older version is never saved into the latest; leaving the report returns to the latest.
// 4. A text the store holds already is never sent again.
// 5. Unsaved edits are never dropped without a word: a failed save sets `problem`, `unsaved` stays
//    true, and `leave()` answers false while the store lacks what was shown.

export const AUTO_SAVE_DELAY_MS = 1500;

export type ReportRunKind = 'generation' | 'surgical' | 'rebuild' | 'restore';

export type ReportDocumentProblem =
  /** The shown text is not stored; the next edit, flush or leave tries again. */
  | { kind: 'saveFailed' }
  /** A run failed: the text before it is shown again; `stored` tells whether the store holds it now. */
  | { kind: 'runFailed'; run: ReportRunKind; stored: boolean };

export interface ReportDocumentState {
  /** The report shown; 0 when none. */
  reportId: number;
  /** The older version being looked at; null while the latest is shown. */
  viewingVersionId: number | null;
  /** The run that owns the text, if any. */
  run: ReportRunKind | null;
  /** A save waits, is on its way, or failed: the store may lack what is shown. */
  unsaved: boolean;
  problem: ReportDocumentProblem | null;
}

export interface ReportDocumentDeps {
  /** The text on screen. */
  getText: () => string;
  /** Puts a text on screen (the latest again, a version, the text before a failed run). */
  showText: (text: string) => void;
  /** Stores the text as the report's latest version. */
  save: (reportId: number, text: string) => Promise<unknown>;
  autoSaveDelayMs?: number;
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
  log?: (...args: unknown[]) => void;
}

export interface ReportRun {
  readonly kind: ReportRunKind;
  /** What was shown, and stored, when the run started. */
  readonly textBefore: string;
  live(): boolean;
  finish(): void;
  fail(): Promise<void>;
}

export function createReportDocument(deps: ReportDocumentDeps) {
  const delay = deps.autoSaveDelayMs ?? AUTO_SAVE_DELAY_MS;
  const setTimer = deps.setTimer ?? ((fn, ms) => setTimeout(fn, ms));
  const clearTimer = deps.clearTimer ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>));
  const log = deps.log ?? ((...a: unknown[]) => console.error(...a));

  let state: ReportDocumentState = { reportId: 0, viewingVersionId: null, run: null, unsaved: false, problem: null };
  const listeners = new Set<(s: ReportDocumentState) => void>();
  function patch(p: Partial<ReportDocumentState>) {
    state = { ...state, ...p };
    for (const fn of [...listeners]) fn(state);
  }

  // What the store holds once the saves on their way have landed (null: not known).
  let stored: string | null = null;
  // The waiting auto-save, with the report and the text of the last edit it was made for.
  let timer: unknown = null;
  let pending: { reportId: number; text: string } | null = null;
  // The latest text while an older version is shown.
  let latest = '';
  // The last save of the shown report failed, and none went since.
  let failed = false;
  // Saves go one after another; the last one sent for the shown report decides what it holds.
  let chain: Promise<unknown> = Promise.resolve();
  let sends = 0;
  let lastSend = 0;
  // Bumped when another report is shown: answers of the previous one's saves change nothing here.
  let epoch = 0;
  let currentRun: object | null = null;

  const refreshUnsaved = () => {
    const unsaved = pending !== null || failed || lastSend !== 0;
    if (unsaved !== state.unsaved) patch({ unsaved });
  };

  function cancelTimer() {
    if (timer !== null) clearTimer(timer);
    timer = null;
  }

  /** Sends one text, after the saves before it. Answers whether it was stored. */
  function send(reportId: number, text: string): Promise<boolean> {
    if (reportId === 0) return Promise.resolve(false);
    const mine = reportId === state.reportId ? epoch : -1;
    if (mine === epoch && text === stored) return Promise.resolve(true);
    const n = ++sends;
    if (mine === epoch) {
      stored = text;
      lastSend = n;
    }
    refreshUnsaved();
    const sent = chain.then(() => deps.save(reportId, text));
    chain = sent.catch(() => undefined);
    const last = () => mine === epoch && n === lastSend;
    return sent.then(
      () => {
        if (last()) {
          lastSend = 0;
          failed = false;
          if (state.problem?.kind === 'saveFailed') patch({ problem: null });
        }
        refreshUnsaved();
        return true;
      },
      (err) => {
        log('Auto-save failed:', err);
        if (last()) {
          lastSend = 0;
          stored = null;
          failed = true;
          if (state.problem?.kind !== 'runFailed') patch({ problem: { kind: 'saveFailed' } });
        }
        refreshUnsaved();
        return false;
      },
    );
  }

  const shownIsLatest = () => state.viewingVersionId === null && currentRun === null;

  function flush(): Promise<boolean> {
    cancelTimer();
    const job = pending;
    pending = null;
    if (job && job.reportId !== state.reportId) {
      refreshUnsaved();
      return send(job.reportId, job.text);
    }
    refreshUnsaved();
    if (state.reportId === 0) return Promise.resolve(true);
    if (!job && !failed) return chain.then(() => !failed);
    // A viewed version is never what gets stored; the latest is.
    return send(state.reportId, state.viewingVersionId !== null ? latest : deps.getText());
  }

  function backToLatest(): void {
    if (state.viewingVersionId === null) return;
    patch({ viewingVersionId: null });
    deps.showText(latest);
  }

  /** Drops the report's waiting save, run and version view; nothing is sent. */
  function forget() {
    cancelTimer();
    pending = null;
    currentRun = null;
    latest = '';
    failed = false;
    stored = null;
    lastSend = 0;
    epoch += 1;
  }

  const doc = {
    getState: (): ReportDocumentState => state,

    subscribe(fn: (s: ReportDocumentState) => void): () => void {
      listeners.add(fn);
      return () => listeners.delete(fn);
    },

    /** Another report is shown (0: none). A save still waiting for the previous one goes to it. */
    open(reportId: number, storedText: string | null = null): void {
      if (reportId === state.reportId) {
        // The same report loaded again: what it holds is known now, unless an edit is on its way.
        if (storedText !== null && pending === null && lastSend === 0 && !failed) stored = storedText;
        return;
      }
      const job = pending;
      forget();
      stored = storedText;
      patch({ reportId, viewingVersionId: null, run: null, problem: null });
      if (job) void send(job.reportId, job.text);
      refreshUnsaved();
    },

    /** The user changed the shown text. Ignored while a version is viewed or a run owns the text. */
    edited(): void {
      if (state.reportId === 0 || !shownIsLatest()) return;
      pending = { reportId: state.reportId, text: deps.getText() };
      cancelTimer();
      timer = setTimer(() => {
        timer = null;
        void flush();
      }, delay);
      refreshUnsaved();
    },

    flush,

    /** The store holds `text` as the shown report's latest: a surface without an auto-save tells an edit by it. */
    holds(text: string): boolean {
      return state.reportId !== 0 && stored !== null && text === stored;
    },

    /** Stores `text` now as the report's latest (it is what is shown). Rejects when it could not be stored. */
    async store(text: string): Promise<void> {
      cancelTimer();
      pending = null;
      if (!(await send(state.reportId, text))) throw new Error('Not stored');
    },

    viewVersion(versionId: number, text: string): void {
      if (currentRun !== null) return;
      if (state.viewingVersionId === null) {
        latest = deps.getText();
        void flush();
      }
      patch({ viewingVersionId: versionId });
      deps.showText(text);
    },

    backToLatest,

    /** Forgets a version view without showing the latest (the caller replaces the text itself). */
    dropView(): void {
      if (state.viewingVersionId !== null) patch({ viewingVersionId: null });
    },

    async startRun(kind: ReportRunKind): Promise<ReportRun | null> {
      if (currentRun !== null) return null;
      const token = {};
      currentRun = token;
      backToLatest();
      const textBefore = deps.getText();
      patch({ run: kind, problem: null });
      const ok = await flush();
      if (currentRun !== token) return null;
      if (!ok) {
        currentRun = null;
        patch({ run: null, problem: { kind: 'saveFailed' } });
        return null;
      }
      const live = () => currentRun === token;
      const end = () => {
        currentRun = null;
        patch({ run: null });
      };
      return {
        kind,
        textBefore,
        live,
        finish() {
          if (!live()) return;
          // The back-end stored what it sent; the shown text is that text.
          stored = deps.getText();
          failed = false;
          end();
        },
        async fail() {
          if (!live()) return;
          end();
          deps.showText(textBefore);
          // The back-end may have stored part of the run: the text before it is stored again.
          stored = null;
          failed = false;
          const at = epoch;
          const ok = await send(state.reportId, textBefore);
          if (at === epoch && currentRun === null) patch({ problem: { kind: 'runFailed', run: kind, stored: ok } });
        },
      };
    },

    async leave(): Promise<boolean> {
      backToLatest();
      return flush();
    },

    close(): void {
      forget();
      patch({ reportId: 0, viewingVersionId: null, run: null, unsaved: false, problem: null });
    },

    clearProblem(): void {
      if (state.problem !== null) patch({ problem: null });
    },
  };
  return doc;
}

export type ReportDocument = ReturnType<typeof createReportDocument>;
