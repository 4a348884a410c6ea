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
  revision: 0,
});

export const isQcReviewBusy = (s: QcReviewState) => s.status === 'editing' || s.status === 'parsing' || s.status === 'saving';

/** A result exists that no save has recorded yet (a failed save or edit keeps it savable). */
export const canSaveQcReview = (s: QcReviewState) => s.editedResult !== null && s.savedReviewId === null && !isQcReviewBusy(s);

export interface QcReviewDeps {
  service: Pick<QcReviewService, 'parseSourceReport' | 'editReportStream' | 'saveReview'>;
  now?: () => number;
}

const failureText = (err: unknown, fallback: string) => {
  if (err instanceof Error) return err.message || fallback;
  if (err === undefined || err === null || err === '') return fallback;
  return String(err);
};

/** The current result with its rejections applied, and the entry it makes in the history. */
function commitCurrent(s: QcReviewState, result: QcEditResult, timestamp: string) {
  const { text, committedSections } = commitQcIteration(result.sections, s.rejectedSections, s.sourceReport);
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
  // A reset ends the review: work started before it no longer touches the state.
  let epoch = 0;
  const listeners = new Set<() => void>();

  const set = (patch: Partial<QcReviewState>) => {
    state = { ...state, ...patch };
    listeners.forEach((l) => l());
  };
  const changed = (patch: Partial<QcReviewState>) => set({ ...patch, savedReviewId: null, revision: state.revision + 1 });

  const review = {
    getState: () => state,
    isInFlight: () => inFlight,
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },

    setSourceReport(text: string) {
      const fresh = state.editedResult === null && state.iterations.length === 0;
      set({ sourceReport: text, parsedSourceSections: null, ...(fresh ? { originalSourceReport: text } : {}) });
    },

    setCorrection(text: string) {
      set({ correction: text });
    },

    async parseSource(): Promise<void> {
      const mine = epoch;
      set({ status: 'parsing', errorMessage: null });
      try {
        const answer = await deps.service.parseSourceReport(state.sourceReport);
        if (mine !== epoch) return;
        set({ parsedSourceSections: answer.sections, status: 'ready' });
      } catch (err) {
        if (mine !== epoch) return;
        set({ status: 'parse_error', errorMessage: err instanceof Error ? err.message : 'Parse failed', parsedSourceSections: null });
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
      };
      let workingSource = state.sourceReport;
      let iterations = state.iterations;
      if (state.editedResult) {
        const { text, iteration } = commitCurrent(state, state.editedResult, new Date(now()).toISOString());
        workingSource = text;
        iterations = [...iterations, iteration];
      }
      inFlight = true;
      const mine = epoch;
      changed({
        status: 'editing',
        sourceReport: workingSource,
        iterations,
        appliedCorrection: correction,
        originalSourceReport: state.originalSourceReport || workingSource,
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
            changed({
              status: 'edited',
              editedResult: result,
              streamingSections: (result.sections ?? []).filter((s: QcSection) => s.changed).map((s) => s.name),
            });
          },
          onError: (message) => {
            if (!live()) return;
            inFlight = false;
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
      set({ status: 'saving', errorMessage: null });
      const { text, committedSections, iteration } = commitCurrent(state, result, new Date(now()).toISOString());
      const request: QcSaveRequest = {
        request_id: result.request_id,
        patient_info: patientInfo,
        source_report: state.sourceReport,
        original_source_report: state.originalSourceReport || state.sourceReport,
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
      try {
        const answer = await deps.service.saveReview(request);
        if (mine !== epoch) return answer.id;
        // A change made while the save was out was not saved: it stays unsaved.
        if (state.revision === revision) set({ status: 'saved', savedReviewId: answer.id });
        else set({ status: state.status === 'saving' ? 'edited' : state.status });
        return answer.id;
      } catch (err) {
        if (mine === epoch) set({ status: 'error', errorMessage: failureText(err, 'Save failed') });
        return null;
      }
    },

    reset() {
      epoch++;
      inFlight = false;
      set(initialQcReviewState());
    },
  };
  return review;
}

export type QcReview = ReturnType<typeof createQcReview>;

