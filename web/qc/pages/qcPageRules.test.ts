import { describe, expect, it } from 'vitest';
import { changeMix, formatChangeType, formatRelativeTime, historyPager, passRate, patientSummary, reviewCountText } from './qcPageRules';

describe('passRate', () => {
  it.each([
    [179, 200, 90, 'Healthy'],
    [150, 200, 75, 'OK'],
    [744, 1000, 74, 'Low'],
    [0, 0, 0, null],
  ])('%i of %i -> %i %% %s', (passed, total, rate, label) => {
    const r = passRate({ passed, total });
    expect(r.rate).toBe(rate);
    expect(r.band?.label ?? null).toBe(label);
  });
  it('no stats at all count as 0', () => expect(passRate(null)).toEqual({ rate: 0, band: null }));
});

describe('changeMix', () => {
  it('the top four as shares of all types, largest first', () => {
    expect(changeMix({ a: 5, b: 3, c: 1, d: 1, e: 10 })).toEqual([
      { key: 'e', count: 10, percent: 50 },
      { key: 'a', count: 5, percent: 25 },
      { key: 'b', count: 3, percent: 15 },
      { key: 'c', count: 1, percent: 5 },
    ]);
  });
  it('nothing counted -> empty', () => {
    expect(changeMix({})).toEqual([]);
    expect(changeMix({ a: 0 })).toEqual([]);
    expect(changeMix(undefined)).toEqual([]);
  });
});

describe('formatRelativeTime', () => {
  const now = Date.parse('2026-03-10T12:00:00Z');
  it.each([
    ['2026-03-10T12:00:05Z', 'Just now'],
    ['2026-03-10T11:59:30Z', 'Just now'],
    ['2026-03-10T11:59:00', '1m ago'],
    ['2026-03-10T13:59:00+02:00', '1m ago'],
    ['2026-03-10T10:30:00Z', '1h ago'],
    ['2026-03-08T11:00:00Z', '2d ago'],
    ['not a date', 'Unknown'],
  ])('%s -> %s', (stamp, text) => expect(formatRelativeTime(stamp, now)).toBe(text));
});

describe('text rules', () => {
  it.each([
    ['add_finding', 'Add finding'],
    ['  _wording_ ', 'Wording'],
    ['', ''],
  ])('formatChangeType(%j) -> %j', (raw, text) => expect(formatChangeType(raw)).toBe(text));

  it('patient cell', () => {
    expect(patientSummary({ age: 61, gender: 'F', modality: 'CT', history: '', organs: [] })).toEqual({ text: '61y, F', modality: 'CT' });
    expect(patientSummary(undefined)).toEqual({ text: '—', modality: null });
  });

  it.each([
    [0, 'No saved reviews yet.'],
    [1, '1 review saved'],
    [41, '41 reviews saved'],
  ])('%i -> %s', (n, text) => expect(reviewCountText(n)).toBe(text));
});

describe('historyPager', () => {
  it.each([
    [3, 1, 41, 3, 'Page 3 of 3', 'Showing 41–41 of 41'],
    [1, 20, 41, 3, 'Page 1 of 3', 'Showing 1–20 of 41'],
    [1, 0, 0, 1, 'Page 1 of 1', 'Showing 1–0 of 0'],
    [2, 20, 40, 2, 'Page 2 of 2', 'Showing 21–40 of 40'],
  ])('page %i with %i of %i', (page, n, total, pages, pageText, rangeText) => {
    expect(historyPager(page, n, total)).toEqual({ pages, pageText, rangeText });
  });
});
