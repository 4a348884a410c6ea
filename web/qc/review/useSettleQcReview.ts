// A screen's way to start again or leave: save what is unsaved, and ask before dropping a review
// whose save failed. One settling at a time per screen.
import { useCallback, useRef } from 'react';
import { useDialog } from '../../core/components';
import type { QcPatientInfo } from '../types';
import { settleQcReview, type QcReview, type QcReviewState } from './qcReview';

export function useSettleQcReview(review: Pick<QcReview, 'getState' | 'save' | 'whenSaved'>) {
  const { showConfirm } = useDialog();
  const running = useRef(false);
  return useCallback(
    async (patientInfo: QcPatientInfo): Promise<boolean> => {
      if (running.current) return false;
      running.current = true;
      try {
        return await settleQcReview(review, patientInfo, (s: QcReviewState) =>
          showConfirm({
            title: 'Discard unsaved review?',
            message: s.saveError ? `Not saved: ${s.saveError}` : 'This review has not been saved.',
            confirmText: 'Discard',
            cancelText: 'Keep',
            variant: 'destructive',
          }),
        );
      } finally {
        running.current = false;
      }
    },
    [review, showConfirm],
  );
}
