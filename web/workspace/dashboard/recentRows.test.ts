import { describe, expect, it } from 'vitest';
import { lastUpdated, patientText, relativeTime, statusTone } from './recentRows';

const NOW = Date.parse('2026-03-10T12:00:00Z');

describe('relativeTime', () => {
  it.each([
    ['2026-03-10T11:59:30Z', 'Just now'],
    ['2026-03-10T11:58:30Z', '1m ago'],
    ['2026-03-10T11:01:00Z', '59m ago'],
    ['2026-03-10T11:00:00Z', '1h ago'],
    ['2026-03-09T12:00:01Z', '23h ago'],
    ['2026-03-09T11:00:00Z', '1d ago'],
    ['2026-02-28T12:00:00Z', '10d ago'],
    // Without a zone the time is UTC, not the machine's.
    ['2026-03-10T11:58:30', '1m ago'],
    ['2026-03-10T11:58:30.123456', '1m ago'],
    // An offset is kept: 13:58:30+02:00 is 11:58:30 UTC.
    ['2026-03-10T13:58:30+02:00', '1m ago'],
    ['2026-03-10T07:28:30-04:30', '1m ago'],
    ['yesterday-ish', 'Unknown'],
    ['', 'Unknown'],
    [null, 'Unknown'],
    [undefined, 'Unknown'],
  ])('%s → %s', (value, text) => {
    expect(relativeTime(value, NOW)).toBe(text);
  });

  it('reads 90 s as one minute and 25 h as one day', () => {
    expect(relativeTime(new Date(NOW - 90_000).toISOString(), NOW)).toBe('1m ago');
    expect(relativeTime(new Date(NOW - 25 * 3600_000).toISOString(), NOW)).toBe('1d ago');
  });
});

describe('lastUpdated', () => {
  it("takes the latest version's time, else the report's", () => {
    expect(lastUpdated({ updated_at: 'r', latest_version: { created_at: 'v' } as never })).toBe('v');
    expect(lastUpdated({ updated_at: 'r', latest_version: { created_at: '' } as never })).toBe('r');
    expect(lastUpdated({ updated_at: 'r', latest_version: undefined as never })).toBe('r');
  });
});

describe('statusTone', () => {
  it.each([
    ['Final', 'final'],
    ['Finalized', 'final'],
    ['pre-FINAL review', 'final'],
    ['Draft', 'draft'],
    ['DRAFT', 'draft'],
    ['Draft 2', 'other'],
    ['Reviewed', 'other'],
    ['', 'other'],
  ])('%s → %s', (status, tone) => {
    expect(statusTone(status)).toBe(tone);
  });
});

describe('patientText', () => {
  it.each([
    [45, 'Female', '45y, Female'],
    [45, null, '45y'],
    [0, 'Male', '0y, Male'],
    [null, 'Male', 'Male'],
    [null, null, '-'],
    [null, '', '-'],
  ])('%s, %s → %s', (age, gender, text) => {
    expect(patientText(age, gender)).toBe(text);
  });
});
