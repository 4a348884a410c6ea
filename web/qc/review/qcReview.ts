// One QC review while a reviewer works on it: the source, the correction, the edit stream's
// progress and result, rejections, committed iterations and the outcome of saving. A plain
// controller (state, subscribe, operations) so its rules run without a screen; `useQcReview`
// gives each screen its own.
import { commitQcIteration } from '../rules/qcSections';
import type { QcChangeAnalysis, QcEditResult, QcIteration, QcPatientInfo, QcSaveRequest, QcSection } from '../types';
import type { QcReviewService } from '../services/qcReviewService';

export type QcReviewStatus = 'idle' | 'parsing' | 'ready' | 'parse_error' | 'editing' | 'edited' | 'saving' | 'saved' | 'error';

export interface QcReviewState {
  status: QcReviewStatus;
  originalSourceReport: string;
  sourceReport: string;
  parsedSourceSections: Array<{ name: string } & Record<string, unknown>> | null;
  iterations: QcIteration[];
  correction: string;
  appliedCorrection: string;
  changeAnalysis: QcChangeAnalysis | null;
  editedResult: QcEditResult | null;
  streamingSections: string[];
  errorMessage: string | null;
  rejectedSections: ReadonlySet<string>;
  savedReviewId: number | string | null;
  /** Why the last save failed; null once the review changes or saves again. */
  saveError: string | null;
  /** Counts every change of what a save would send; only the revision saved shows as saved. */
  revision: number;
}

export const initialQcReviewState = (): QcReviewState => ({
  status: 'idle',
  originalSourceReport: '',
  sourceReport: '',
  parsedSourceSections: null,
  iterations: [],
  correction: '',
  appliedCorrection: '',
  changeAnalysis: null,
  editedResult: null,
  streamingSections: [],
  errorMessage: null,
  rejectedSections: new Set(),
  savedReviewId: null,
  saveError: null,
  revision: 0,
});

export const isQcReviewBusy = (s: QcReviewState) => s.status === 'editing' || s.status === 'parsing' || s.status === 'saving';

/** A result that no save has recorded and whose last save did not fail (after a failure the screens ask). */
export const canSaveQcReview = (s: QcReviewState) => hasUnsavedQcResult(s) && s.saveError === null && !isQcReviewBusy(s);

/** A result that no save has recorded: starting again would drop it. */
export const hasUnsavedQcResult = (s: QcReviewState) => s.editedResult !== null && s.savedReviewId === null;

/** One line-end form, so a pasted CRLF text compares and rebuilds like the back-end's LF answer. */
const lf = (text: string) => text.replace(/\r\n?/g, '\n');

const PARSE_STATES: ReadonlySet<QcReviewStatus> = new Set(['parsing', 'ready', 'parse_error']);

export interface QcReviewDeps {
  service: Pick<QcReviewService, 'parseSourceReport' | 'editReportStream' | 'saveReview'>;
  now?: () => number;
}

const failureText = (err: unknown, fallback: string) => {
  if (err instanceof Error) return err.message || fallback;
  if (err === undefined || err === null || err === '') return fallback;
  return String(err);
};

/** The current result, run on `source`, with its rejections applied, and the entry it makes in the history. */
function commitCurrent(s: QcReviewState, result: QcEditResult, source: string, timestamp: string) {
  const { text, committedSections } = commitQcIteration(result.sections, s.rejectedSections, source);
  const iteration: QcIteration = {
    index: s.iterations.length + 1,
    correction: s.appliedCorrection,
    request_id: result.request_id ?? null,
    change_type: result.extras?.change_type ?? null,
    execution_path: result.extras?.execution_path ?? null,
    committed_sections: committedSections,
    rejected_section_names: [...s.rejectedSections],
    timestamp,
  };
  return { text, committedSections, iteration };
}

export function createQcReview(deps: QcReviewDeps) {
  const now = deps.now ?? (() => Date.now());
  let state = initialQcReviewState();
  let inFlight = false;
  let saving: Promise<unknown> | null = null;
  // A reset ends the review: work started before it no longer touches the state, and its stream ends.
  let epoch = 0;
  let streams = new AbortController();
  // The text the current result was made from: a result is committed only over its own text.
  let resultSource: string | null = null;
  // What a parse gives back when it ends: the result's status and its text.
  let afterParse: Pick<QcReviewState, 'status' | 'errorMessage'> = { status: 'ready', errorMessage: null };
  const listeners = new Set<() => void>();

  const set = (patch: Partial<QcReviewState>) => {
    state = { ...state, ...patch };
    listeners.forEach((l) => l());
  };
  const changed = (patch: Partial<QcReviewState>) => set({ ...patch, savedReviewId: null, saveError: null, revision: state.revision + 1 });

  const review = {
    getState: () => state,
    isInFlight: () => inFlight,
    /** Settles when no save is out. */
    whenSaved: async () => {
      while (saving) await saving.catch(() => {});
    },
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },

    setSourceReport(text: string) {
      const fresh = state.editedResult === null && state.iterations.length === 0;
      const source = lf(text);
      set({ sourceReport: source, parsedSourceSections: null, ...(fresh ? { originalSourceReport: source } : {}) });
    },

    setCorrection(text: string) {
      set({ correction: text });
    },

    // A parse only previews the source: a result stays on screen, and an answer that comes after
    // another operation (an edit started meanwhile) sets the parsed sections alone.
    async parseSource(): Promise<void> {
      const mine = epoch;
      const text = state.sourceReport;
      if (!PARSE_STATES.has(state.status)) afterParse = { status: state.status, errorMessage: state.errorMessage };
      const resting = state.editedResult ? afterParse : ({ status: 'ready', errorMessage: null } as const);
      set({ status: 'parsing', errorMessage: null });
      try {
        const answer = await deps.service.parseSourceReport(text);
        if (mine !== epoch) return;
        const sections = state.sourceReport === text ? answer.sections : null;
        set({ parsedSourceSections: sections, ...(state.status === 'parsing' ? resting : {}) });
      } catch (err) {
        if (mine !== epoch) return;
        const failed = { status: 'parse_error', errorMessage: err instanceof Error ? err.message : 'Parse failed' } as const;
        set({ parsedSourceSections: null, ...(state.status === 'parsing' ? failed : {}) });
      }
    },

    async startEdit(patientInfo: QcPatientInfo): Promise<void> {
      if (inFlight) return;
      if (state.sourceReport.trim() === '') return set({ status: 'error', errorMessage: 'Paste a source report first.' });
      const correction = state.correction.trim();
      if (correction === '') return set({ status: 'error', errorMessage: 'Dictate or type a correction first.' });

      // What a failed edit gives back: the last good result stays reviewable and savable.
      const previous = {
        sourceReport: state.sourceReport,
        iterations: state.iterations,
        appliedCorrection: state.appliedCorrection,
        changeAnalysis: state.changeAnalysis,
        editedResult: state.editedResult,
        streamingSections: state.streamingSections,
        rejectedSections: state.rejectedSections,
        savedReviewId: state.savedReviewId,
        saveError: state.saveError,
      };
      const previousSource = resultSource;
      let workingSource = state.sourceReport;
      let iterations = state.iterations;
      let original = state.originalSourceReport;
      if (state.editedResult && resultSource === state.sourceReport) {
        const { text, iteration } = commitCurrent(state, state.editedResult, resultSource, new Date(now()).toISOString());
        workingSource = text;
        iterations = [...iterations, iteration];
      } else if (state.editedResult) {
        // The source was replaced since the result: the old result is never committed over
        // another report, so the edit starts a review of its own on the new text.
        iterations = [];
        original = workingSource;
      }
      inFlight = true;
      const mine = epoch;
      changed({
        status: 'editing',
        sourceReport: workingSource,
        iterations,
        appliedCorrection: correction,
        originalSourceReport: original || workingSource,
        editedResult: null,
        changeAnalysis: null,
        streamingSections: [],
        errorMessage: null,
        rejectedSections: new Set(),
      });
      const live = () => mine === epoch;
      await deps.service.editReportStream(
        { patient_info: patientInfo, source_report: workingSource, correction },
        {
          signal: streams.signal,
          onChangeAnalysis: (analysis) => {
            if (live()) set({ changeAnalysis: analysis });
          },
          onSectionComplete: (data) => {
            if (!live() || state.streamingSections.includes(data.section)) return;
            set({ streamingSections: [...state.streamingSections, data.section] });
          },
          onDone: (result) => {
            if (!live()) return;
            inFlight = false;
            resultSource = workingSource;
            const sections = (result.sections ?? []).map((s: QcSection) => ({ ...s, body: lf(s.body ?? '') }));
            changed({
              status: 'edited',
              editedResult: { ...result, sections },
              streamingSections: sections.filter((s) => s.changed).map((s) => s.name),
            });
          },
          onError: (message) => {
            if (!live()) return;
            inFlight = false;
            resultSource = previousSource;
            set({ ...previous, status: 'error', errorMessage: message, revision: state.revision + 1 });
          },
        },
      );
    },

    toggleRejectSection(name: string, rejected: boolean) {
      const next = new Set(state.rejectedSections);
      if (rejected) next.add(name);
      else next.delete(name);
      changed({ rejectedSections: next, status: 'edited' });
    },

    updateSectionBody(name: string, body: string) {
      const result = state.editedResult;
      if (!result) return;
      changed({
        editedResult: { ...result, sections: result.sections.map((s) => (s.name === name ? { ...s, body } : s)) },
        status: state.status === 'saving' ? 'saving' : 'edited',
      });
    },

    async save(patientInfo: QcPatientInfo): Promise<number | string | null> {
      const result = state.editedResult;
      if (!result) {
        set({ status: 'error', errorMessage: 'Nothing to save.' });
        return null;
      }
      const mine = epoch;
      const revision = state.revision;
      set({ status: 'saving', errorMessage: null, saveError: null });
      // A result is stored with the text it was made from, never with a source pasted after it.
      const source = resultSource ?? state.sourceReport;
      const { text, committedSections, iteration } = commitCurrent(state, result, source, new Date(now()).toISOString());
      const request: QcSaveRequest = {
        request_id: result.request_id,
        patient_info: patientInfo,
        source_report: source,
        original_source_report: state.originalSourceReport || source,
        edit_dictation: state.appliedCorrection,
        edited_report: text,
        edited_sections: committedSections,
        rejected_sections: [...state.rejectedSections],
        iterations: [...state.iterations, iteration],
        diagnosis_tags: result.diagnosis_tags ?? null,
        change_type: result.extras?.change_type ?? null,
        execution_path: result.extras?.execution_path ?? null,
        critic_passed: result.critic_passed,
        critic_issues: result.critic_issues,
        escalated_to_full: result.escalated_to_full,
      };
      const sent = deps.service.saveReview(request);
      const out = (saving = sent);
      try {
        const answer = await sent;
        if (mine !== epoch) return answer.id;
        // A change made while the save was out was not saved: it stays unsaved.
        if (state.revision === revision) set({ status: 'saved', savedReviewId: answer.id });
        else set({ status: state.status === 'saving' ? 'edited' : state.status });
        return answer.id;
      } catch (err) {
        if (mine !== epoch) return null;
        const message = failureText(err, 'Save failed');
        set({ status: 'error', errorMessage: message, saveError: message });
        return null;
      } finally {
        if (saving === out) saving = null;
      }
    },

    reset() {
      review.dispose();
      resultSource = null;
      set(initialQcReviewState());
    },

    /** The screen goes: what runs for it no longer touches the state, and its stream ends. */
    dispose() {
      epoch++;
      inFlight = false;
      streams.abort();
      streams = new AbortController();
    },
  };
  return review;
}

export type QcReview = ReturnType<typeof createQcReview>;

/**
 * Makes way for a new review, or for leaving the screen: an unsaved result is saved first, and
 * one whose save failed goes only when `askDiscard` says so. Answers whether the review may go.
 */
export async function settleQcReview(
  review: Pick<QcReview, 'getState' | 'save' | 'whenSaved'>,
  patientInfo: QcPatientInfo,
  askDiscard: (s: QcReviewState) => Promise<boolean>,
): Promise<boolean> {
  await review.whenSaved();
  const s = review.getState();
  if (canSaveQcReview(s)) {
    const id = await review.save(patientInfo);
    // Changed while the save was out: what is shown now was not saved, so it is kept.
    return id !== null && review.getState().savedReviewId === id;
  }
  if (hasUnsavedQcResult(s)) return askDiscard(s);
  return true;
}
