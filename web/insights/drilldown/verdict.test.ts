import { describe, expect, it } from 'vitest';
import { verdictChip } from './InsightsReviewModal';

describe('verdict chip', () => {
  it.each([
    ['near_identical', 'Submitted as-is', 'emerald'],
    ['minor_edits', 'Minor edits', 'lime'],
    ['moderate_edits', 'Moderate edits', 'amber'],
    ['heavy_edits', 'Heavy edits', 'orange'],
    ['rewritten', 'Rewritten', 'rose'],
    ['sideways', 'Rewritten', 'rose'],
    [null, 'Rewritten', 'rose'],
  ])('%s → %s in %s', (v, label, tone) => expect(verdictChip(v)).toEqual([label, tone]));
});
