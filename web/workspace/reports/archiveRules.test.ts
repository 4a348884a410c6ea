import { describe, expect, it } from 'vitest';
import { filterRows, fittingChips, modalityLabel, pageButtons, patientText, statusTone, tagTone, toArchiveRow } from './archiveRules';
import type { Report } from '../../core/reports';

const report = (over: Partial<Report> = {}): Report => ({
  report_id: 7,
  title: 'CT Brain Plain',
  transcript: 'ct brain plain headache',
  age: 40,
  gender: 'female',
  created_at: '2026-01-01T10:00:00',
  updated_at: '2026-01-03T10:00:00',
  latest_version: { version_id: 9, version_number: 2, version_label: null, created_at: '2026-01-02T10:00:00', updated_at: '2026-01-02T11:00:00', restructure_report: 'x', findings: '', template_id: 1, diagnosis_tags: ['normal'] },
  ...over,
});

describe('archive rows', () => {
  it('list rows take the latest version time and tags; opened reports their own time', () => {
    const listed = toArchiveRow(report(), true);
    expect(listed).toMatchObject({ id: 7, study_name: 'CT Brain Plain', updated_at: '2026-01-02T10:00:00', diagnostic_tags: ['normal'], status: 'Draft', patient_age: 40 });
    expect(toArchiveRow(report(), false)).toMatchObject({ updated_at: '2026-01-03T10:00:00', diagnostic_tags: null });
    expect(toArchiveRow(report({ title: '', transcript: 'x'.repeat(80) }), true).study_name).toBe('x'.repeat(50));
  });

  it('search keeps rows whose name or id contains the text', () => {
    const rows = [toArchiveRow(report(), true), toArchiveRow(report({ report_id: 12, title: 'MRI Lumbar' }), true)];
    expect(filterRows(rows, 'brain').map((r) => r.id)).toEqual([7]);
    expect(filterRows(rows, '12').map((r) => r.id)).toEqual([12]);
    expect(filterRows(rows, '  ').length).toBe(2);
  });
});

describe('pageButtons', () => {
  it.each([
    [1, 1, [1]],
    [2, 4, [1, 2, 3, 4]],
    [2, 8, [1, 2, 3, 4, 5]],
    [3, 8, [1, 2, 3, 4, 5]],
    [4, 8, [2, 3, 4, 5, 6]],
    [6, 8, [4, 5, 6, 7, 8]],
    [8, 8, [4, 5, 6, 7, 8]],
  ])('page %i of %i', (current, total, pages) => {
    expect(pageButtons(current, total)).toEqual(pages);
  });
});

describe('labels and tones', () => {
  it.each([
    ['CT BRAIN PLAIN', 'CT Head'],
    ['CT Thorax', 'CT Chest'],
    ['CECT abdomen', 'CT Abdomen'],
    ['CT KUB', 'CT'],
    ['MRI head', 'MRI Brain'],
    ['MRI Lumbar Spine', 'MRI Lumbar'],
    ['MRI Knee', 'MRI'],
    ['XR chest PA', 'XR Chest'],
    ['X-ray hand', 'XR'],
    ['USG abdomen', 'US'],
    ['MG both', 'MG Bilateral'],
    ['Mammogram bilateral', 'Mammogram'],
  ])('%s → %s', (name, label) => {
    expect(modalityLabel(name)).toBe(label);
  });

  it.each([
    [40, 'female', '40y, female'],
    [null, 'male', 'male'],
    [0, null, '0y'],
    [null, null, '-'],
  ])('patient %s %s', (age, gender, text) => {
    expect(patientText(age, gender)).toBe(text);
  });

  it.each([
    ['Final', 'green'],
    ['Preliminary FINAL', 'green'],
    ['DRAFT', 'amber'],
    ['Draft 2', 'grey'],
  ])('status %s', (status, tone) => {
    expect(statusTone(status)).toBe(tone);
  });

  it.each([
    ['No acute bleed', 'green'],
    ['BI-RADS 1', 'green'],
    ['Chronic lacunar infarct', 'amber'],
    ['Right pneumothorax', 'red'],
  ])('tag %s', (tag, tone) => {
    expect(tagTone(tag)).toBe(tone);
  });
});

describe('fittingChips', () => {
  it.each([
    [[], 200, 0],
    [[50], 50, 1],
    [[50], 49, 0],
    [[50, 50], 104, 0], // 50 + 4 + 55 > 104: the first already leaves no room for "+1 more"
    [[40, 40, 40], 200, 3], // 40+4+55=99 ok, 44+40+4+55=143 ok, last 88+40=128 ok
    [[40, 40, 40], 120, 1],
  ])('%j in %i', (widths, cell, shown) => {
    expect(fittingChips(widths, cell)).toBe(shown);
  });
});
