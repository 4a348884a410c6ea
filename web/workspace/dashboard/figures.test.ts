import { describe, expect, it } from 'vitest';
import { modalityRows, sparklinePaths, weekBadge, weekCaption } from './figures';

describe('sparklinePaths', () => {
  it.each([
    [[], 'M0,44 L120,44'],
    [[5], 'M0,44 L120,4'],
    [[3, 3, 3, 3, 3, 3, 3], 'M0,44 L20,44 L40,44 L60,44 L80,44 L100,44 L120,44'],
    [[0, 10, 5], 'M0,44 L60,4 L120,24'],
    [[2, 4, 3], 'M0,44 L60,4 L120,24'],
    [[4, 0], 'M0,4 L120,44'],
    [[1, 2, 3, 4, 5, 6, 7], 'M0,44 L20,37.33 L40,30.67 L60,24 L80,17.33 L100,10.67 L120,4'],
  ])('%j draws %s', (counts, line) => {
    const paths = sparklinePaths(counts);
    expect(paths.line).toBe(line);
    expect(paths.area).toBe(`${line} L120,48 L0,48 Z`);
  });
});

describe('weekBadge', () => {
  it.each([
    [null, null, 'vs. last 7 days'],
    [undefined, null, 'vs. last 7 days'],
    [0, { rising: true, text: '+0%' }, 'compared to the previous 7 days'],
    [12.5, { rising: true, text: '+12.5%' }, 'compared to the previous 7 days'],
    [-40, { rising: false, text: '-40%' }, 'compared to the previous 7 days'],
  ])('%s → %j, "%s"', (pct, badge, caption) => {
    expect(weekBadge(pct)).toEqual(badge);
    expect(weekCaption(pct)).toBe(caption);
  });
});

describe('modalityRows', () => {
  const mix = (...entries: Array<[string, number]>) => entries.map(([modality, count]) => ({ modality, count }));

  it('shows four of five equal entries at 20 %, unknown ones coloured by their place', () => {
    expect(modalityRows(mix(['PET', 1], ['FOO', 1], ['CT', 1], ['MRI', 1], ['NM', 1]))).toEqual([
      { modality: 'PET', share: 20, colour: 'sky' },
      { modality: 'FOO', share: 20, colour: 'teal' },
      { modality: 'CT', share: 20, colour: 'emerald' },
      { modality: 'MRI', share: 20, colour: 'blue' },
    ]);
  });

  it.each([
    ['CT', 'emerald'],
    ['MRI', 'blue'],
    ['USG', 'purple'],
    ['US', 'purple'],
    ['XRAY', 'amber'],
    ['XR', 'amber'],
    ['NM', 'pink'],
  ])('%s is %s', (modality, colour) => {
    expect(modalityRows(mix([modality, 3]))[0].colour).toBe(colour);
  });

  it('takes the other colours in turn by place and rounds the shares', () => {
    const rows = modalityRows(mix(['CT', 2], ['XR', 1], ['DEXA', 1], ['MAMMO', 2]));
    expect(rows.map((r) => [r.colour, r.share])).toEqual([['emerald', 33], ['amber', 17], ['orange', 17], ['indigo', 33]]);
  });

  it('has no rows when nothing was counted', () => {
    expect(modalityRows([])).toEqual([]);
    expect(modalityRows(mix(['CT', 0], ['MRI', 0]))).toEqual([]);
  });
});
