// Each reviewing screen's own review: a controller per mounted screen, nothing shared or kept.
import { useEffect, useState, useSyncExternalStore } from 'react';
import { qcReviewService } from '../services/qcReviewService';
import { createQcReview, type QcReview, type QcReviewDeps, type QcReviewState } from './qcReview';

export type UseQcReview = QcReviewState & Omit<QcReview, 'subscribe' | 'isInFlight' | 'dispose'>;

export function useQcReview(deps: Partial<QcReviewDeps> = {}): UseQcReview {
  const [review] = useState(() => createQcReview({ service: deps.service ?? qcReviewService, now: deps.now }));
  const state = useSyncExternalStore(review.subscribe, review.getState);
  useEffect(() => () => review.dispose(), [review]);
  return {
    ...state,
    getState: review.getState,
    whenSaved: review.whenSaved,
    setSourceReport: review.setSourceReport,
    setCorrection: review.setCorrection,
    parseSource: review.parseSource,
    startEdit: review.startEdit,
    toggleRejectSection: review.toggleRejectSection,
    updateSectionBody: review.updateSectionBody,
    save: review.save,
    reset: review.reset,
  };
}
