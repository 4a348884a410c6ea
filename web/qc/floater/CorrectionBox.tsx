// The review's next correction as typed or dictated, in whichever mode the floater shows.
import type { TextareaHTMLAttributes } from 'react';
import type { UseQcReview } from '../review/useQcReview';

export function CorrectionBox({ review, ...rest }: { review: Pick<UseQcReview, 'correction' | 'setCorrection'> } & TextareaHTMLAttributes<HTMLTextAreaElement>) {
  return <textarea {...rest} value={review.correction} onChange={(e) => review.setCorrection(e.target.value)} />;
}
