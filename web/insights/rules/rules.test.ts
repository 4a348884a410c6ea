import { describe, expect, it } from 'vitest';
import {
  fidelityColour, formatInsightNumber, formatIst, formatIstHour, heatAlpha, hoursSavedLine, keepSampledRows, sectionSimilarity, signedMinutes, topVerdicts, formatCount,
} from './format';
import { nextSort, sortRows, type SortState } from './sorting';
import { trendGeometry } from './trend';
import { widestRows, windowRange } from './window';

describe('formatInsightNumber', () => {
  it.each([
    [undefined, 0, '', '—'],
    [null, 1, '%', '—'],
    [NaN, 1, '', '—'],
    ['12', 0, '', '—'],
    [12.345, 2, '', '12.35'],
    [7, 1, '%', '7.0%'],
    [0, 0, '', '0'],
  ])('%s with %d digits and %j → %s', (v, d, s, out) => expect(formatInsightNumber(v, d, s)).toBe(out));

  it('a missing count shows the dash', () => {
    expect(formatCount(undefined)).toBe('—');
    expect(formatCount(1234)).toBe((1234).toLocaleString());
  });
});

describe('signed minutes', () => {
  it.each([
    [2.35, '\u22122.4', 'emerald'],
    [-1.5, '+1.5', 'rose'],
    [0, '+0.0', 'plain'],
    [null, '—', 'plain'],
  ])('minutes saved %s → %s in %s', (m, text, tone) => expect(signedMinutes(m)).toEqual({ text, tone }));

  it('the per-user delta is grey at 0', () => expect(signedMinutes(0, 'grey')).toEqual({ text: '+0.0', tone: 'grey' }));

  it.each([
    [-3, '-3h (est)'],
    [0, '+0h (est)'],
    [12.5, '+12.5h (est)'],
    [null, null],
  ])('hours saved %s → %s', (h, out) => expect(hoursSavedLine(h)).toBe(out));
});

// This file runs under several machine zones (see the web test projects): the texts must not move.
describe('formatIst', () => {
  it.each([
    ['2026-03-01T18:45:00Z', /02/, /12:15 am/i],
    ['2026-03-01T18:45:00', /02/, /12:15 am/i],
    ['2026-03-01T10:00:00', /01/, /03:30 pm/i],
    ['2026-03-01T10:00:00.123456', /01/, /03:30 pm/i],
    ['2026-03-01T10:00:00+05:30', /01/, /10:00 am/i],
  ])('writes %s in India Standard Time, a time without a zone read as UTC', (stamp, day, time) => {
    const out = formatIst(stamp);
    expect(out).toMatch(day);
    expect(out).toMatch(/Mar/);
    expect(out).toMatch(time);
  });
  it('gives the IST hour of an hourly bucket written without a zone', () => {
    expect(formatIstHour('2026-03-01T10:00:00')).toMatch(/^03 pm$/i);
    expect(formatIstHour('2026-03-01T20:00:00')).toMatch(/^01 am$/i);
  });
  it.each([[''], [null], [undefined], ['not a time']])('%j → —', (v) => expect(formatIst(v)).toBe('—'));
});

describe('heat-map alpha', () => {
  it.each([
    [1, 1, 1],
    [0, 10, 0],
    [10, 10, 1],
  ])('count %d at max %d → %d', (c, m, a) => expect(heatAlpha(c, m)).toBeCloseTo(a, 6));
  it('about 0.28 for 1 at max 100', () => expect(heatAlpha(1, 100)).toBeCloseTo(0.2777, 3));
  it('never above 1 for a count above the max', () => expect(heatAlpha(500, 100)).toBe(1));
});

describe('sorting', () => {
  type R = { name?: string | null; email: string; top?: string | null; last?: string | null; n?: number | null };
  const rows: R[] = [
    { name: 'Mira', email: 'm@x', top: 'add_finding', last: '2026-01-03', n: 10 },
    { name: null, email: 'b@x', top: null, last: null, n: 2 },
    { name: 'Zed', email: 'z@x', top: 'rewrite', last: '2026-01-01', n: null },
  ];
  const acc = {
    who: (r: R) => r.name || r.email,
    top: (r: R) => r.top ?? '',
    last: (r: R) => r.last ?? null,
    n: (r: R) => r.n ?? null,
  };
  const order = (s: SortState) => sortRows(rows, s, acc).map((r) => r.email);
  it.each([
    [{ key: 'who', direction: 'asc' }, ['b@x', 'm@x', 'z@x']],
    [{ key: 'top', direction: 'asc' }, ['b@x', 'm@x', 'z@x']],
    [{ key: 'top', direction: 'desc' }, ['z@x', 'm@x', 'b@x']],
    [{ key: 'last', direction: 'asc' }, ['z@x', 'm@x', 'b@x']],
    [{ key: 'last', direction: 'desc' }, ['m@x', 'z@x', 'b@x']],
    [{ key: 'n', direction: 'asc' }, ['b@x', 'm@x', 'z@x']],
    [{ key: 'n', direction: 'desc' }, ['m@x', 'b@x', 'z@x']],
    [{ key: 'nothing', direction: 'asc' }, ['m@x', 'b@x', 'z@x']],
  ] as Array<[SortState, string[]]>)('%j', (s, out) => expect(order(s)).toEqual(out));

  it('numbers compare as numbers', () => {
    const r = sortRows([{ v: 9 }, { v: 10 }, { v: 1 }], { key: 'v', direction: 'asc' }, { v: (x: { v: number }) => x.v });
    expect(r.map((x) => x.v)).toEqual([1, 9, 10]);
  });
  it('a click flips the current key and starts another descending', () => {
    expect(nextSort({ key: 'a', direction: 'desc' }, 'a')).toEqual({ key: 'a', direction: 'asc' });
    expect(nextSort({ key: 'a', direction: 'asc' }, 'b')).toEqual({ key: 'b', direction: 'desc' });
  });
});

describe('colours', () => {
  it.each([
    [85, 'emerald'], [84.9, 'lime'], [60, 'lime'], [59.9, 'amber'], [30, 'amber'], [29.9, 'rose'], [0, 'rose'],
  ])('fidelity %d → %s', (p, tone) => expect(fidelityColour(p)).toBe(tone));
  it.each([
    [0.965, 97, 'emerald'], [0.845, 85, 'lime'], [0.6, 60, 'amber'], [0.3, 30, 'orange'], [0.29, 29, 'rose'],
  ])('section similarity %d → %d %s', (s, pct, tone) => expect(sectionSimilarity(s)).toEqual({ pct, tone }));
});

describe('low-sample filter and verdicts', () => {
  const rows = [{ email: 'a', bridged_count: 4 }, { email: 'b', bridged_count: 5 }, { email: 'c' }];
  it('hides below 5 only when asked', () => {
    expect(keepSampledRows(rows, true).map((r) => r.email)).toEqual(['b']);
    expect(keepSampledRows(rows, false)).toHaveLength(3);
  });
  it('names the two largest verdicts', () =>
    expect(topVerdicts({ minor_edits: 4, near_identical: 9, heavy_edits: 1 })).toBe('near identical:9 · minor edits:4'));
});

describe('trend chart', () => {
  const week = (i: number) => `2026-01-${String(1 + i * 2).padStart(2, '0')}`;
  const series = Array.from({ length: 13 }, (_, i) => ({ week: week(i), median_minutes: i >= 8 ? 10 + i : null, n_reports: i >= 8 ? 3 : 0 }));
  it('spans the whole series even when only the last weeks have medians', () => {
    const g = trendGeometry(series, null)!;
    expect(g.points[0].cx).toBe(484);
    expect(g.points.at(-1)!.cx).toBe(708);
    expect(g.top).toBeCloseTo(1.15 * 22);
    expect(g.grid.map((l) => l.label)).toEqual(['0m', '13m', '25m']);
    expect(g.path.startsWith('M484,')).toBe(true);
  });
  it.each([
    ['2026-01-02T00:00:00', 0], // midway between 1 and 3 January: the earlier
    ['2026-01-02T01:00:00Z', 1],
    ['2026-01-01T23:00:00', 0],
    ['2026-01-02T13:00:00', 1],
    [null, null],
  ])('puts the marker for a first use at %s on the nearer week (%s), whatever the machine zone', (firstUse, index) => {
    expect(trendGeometry(series, firstUse)!.marker?.index ?? null).toBe(index);
  });
  it('has no chart when no point has a median', () => {
    expect(trendGeometry(series.map((e) => ({ ...e, median_minutes: null })), null)).toBeNull();
    expect(trendGeometry([], null)).toBeNull();
  });
});

describe('table window', () => {
  // 100 rows of 30 px; the band is in pixels from the body's top.
  it.each([
    ['the top of the table', 0, 600, { start: 0, end: 24 }],
    ['the middle, widened to whole steps of 4', 1500, 2100, { start: 44, end: 76 }],
    ['the end, clamped to the rows', 2800, 3400, { start: 88, end: 100 }],
    ['a band above the table keeps its first rows', -2000, -1400, { start: 0, end: 4 }],
    ['a band below the table keeps its last rows', 5000, 5600, { start: 96, end: 100 }],
  ])('%s', (_, top, bottom, range) => expect(windowRange(100, 30, top, bottom)).toEqual(range));

  it('draws nothing without rows and a first step before the pitch is known', () => {
    expect(windowRange(0, 30, 0, 600)).toEqual({ start: 0, end: 0 });
    expect(windowRange(5, 0, 0, 600)).toEqual({ start: 0, end: 4 });
  });

  it('keeps the widest rows of every part, each text measured once', () => {
    const rows = [
      { a: 'xx', b: 'y' },
      { a: 'xxxxx', b: 'y' },
      { a: 'x', b: 'yyyyyy' },
      { a: 'xxx', b: 'yy' },
      { a: 'xxxx', b: 'y' },
    ];
    const measured: string[] = [];
    const widest = widestRows(rows, (r) => [r.a, r.b], (t) => (measured.push(t), t.length), 2);
    expect(widest).toEqual([rows[1], rows[2], rows[3], rows[4]]);
    expect(measured.filter((t) => t === 'y')).toHaveLength(1);
  });
});
