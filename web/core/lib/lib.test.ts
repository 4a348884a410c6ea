import { describe, expect, it, vi } from 'vitest';
import { formatDate, formatDateTime, formatDuration, formatRelativeDate, parseServerDate, truncateText } from './dates';
import { mergeClassNames } from './mergeClassNames';

describe('date helpers', () => {
  it.each<[string, string]>([
    ['2026-03-05T10:00:00', '2026-03-05T10:00:00.000Z'],
    ['2026-03-05T10:00:00.250', '2026-03-05T10:00:00.250Z'],
    ['2026-03-05T10:00:00Z', '2026-03-05T10:00:00.000Z'],
    ['2026-03-05T10:00:00+05:30', '2026-03-05T04:30:00.000Z'],
    ['2026-03-05T10:00:00-02:00', '2026-03-05T12:00:00.000Z'],
  ])('parseServerDate(%s) = %s', (text, iso) => {
    expect(parseServerDate(text).toISOString()).toBe(iso);
  });

  it('formats in local time and never throws over an unreadable date', () => {
    const d = new Date(2026, 2, 5, 15, 7);
    expect(formatDate(d)).toBe('Mar 05, 2026');
    expect(formatDateTime(d)).toBe('Mar 05, 2026 3:07 PM');
    expect(formatDate('not a date')).toBe('Invalid date');
    expect(formatDateTime(null)).toBe('Invalid date');
    expect(formatRelativeDate('')).toBe('Unknown date');
    expect(formatRelativeDate('garbage')).toBe('Invalid date');
  });

  it('formatRelativeDate: today, yesterday, else distance in words', () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(2026, 2, 10, 12, 0));
    expect(formatRelativeDate(new Date(2026, 2, 10, 9, 5))).toBe('Today 9:05 AM');
    expect(formatRelativeDate(new Date(2026, 2, 9, 23, 59))).toBe('Yesterday 11:59 PM');
    expect(formatRelativeDate(new Date(2026, 2, 7, 12, 0))).toBe('3 days ago');
    vi.useRealTimers();
  });

  it.each<[number, string]>([
    [0, '00:00'],
    [75, '01:15'],
    [3600, '60:00'],
    [5999, '99:59'],
    [6000, '100:00'],
  ])('formatDuration(%i) = %s', (s, out) => expect(formatDuration(s)).toBe(out));

  it('truncateText keeps texts up to the limit', () => {
    const hundred = 'x'.repeat(100);
    expect(truncateText(hundred)).toBe(hundred);
    expect(truncateText(hundred + 'y')).toBe(hundred + '...');
    expect(truncateText('abcdef', 3)).toBe('abc...');
  });
});

describe('mergeClassNames', () => {
  it('joins truthy values and lets the later utility win', () => {
    expect(mergeClassNames('px-4 h-10', ['text-sm', false && 'hidden'], { 'font-bold': true, italic: false }, 'h-9')).toBe(
      'px-4 text-sm font-bold h-9',
    );
    expect(mergeClassNames('bg-primary-500 text-white', 'bg-red-500')).toBe('text-white bg-red-500');
  });
});
