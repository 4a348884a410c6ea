import { describe, expect, it } from 'vitest';
import { isSectionHeader, replaceSectionBody, sectionBodyLines, sectionEdit, withRemovedLinesAbove } from './sections';

const REPORT = [
  'CT ABDOMEN',
  'FINDINGS:',
  'Liver is normal',
  'Kidneys are Normal In Size',
  'IMPRESSION:',
  'No acute abnormality.',
  'ADVICE:',
  'Clinical correlation.',
].join('\n');

describe('section header rule', () => {
  it.each([
    ['IMPRESSION', true],
    ['IMPRESSION:', true],
    ['  FINDINGS / IMPRESSION (CT):  ', true],
    ['Impression', false],
    ['AB:', false],
    ['123', false],
    ['NO ACUTE ABNORMALITY SEEN.', false],
  ])('%j → %s', (line, expected) => {
    expect(isSectionHeader(line)).toBe(expected);
  });
});

describe('replaceSectionBody and sectionBodyLines', () => {
  it('a mixed-case sentence line does not end a section; an all-capitals line does', () => {
    expect(sectionBodyLines(REPORT, 'findings')).toEqual(['Liver is normal', 'Kidneys are Normal In Size']);
    expect(replaceSectionBody(REPORT, 'FINDINGS:', 'Liver is fatty.')).toBe(
      'CT ABDOMEN\nFINDINGS:\nLiver is fatty.\nIMPRESSION:\nNo acute abnormality.\nADVICE:\nClinical correlation.',
    );
  });

  it('the last section runs to the end; an absent section leaves the text as it is', () => {
    expect(replaceSectionBody(REPORT, 'ADVICE', 'Follow-up in 6 months.\nUrology referral.')).toBe(
      REPORT.replace('Clinical correlation.', 'Follow-up in 6 months.\nUrology referral.'),
    );
    expect(replaceSectionBody(REPORT, 'TECHNIQUE', 'x')).toBe(REPORT);
    expect(sectionBodyLines(REPORT, 'TECHNIQUE')).toEqual([]);
    expect(replaceSectionBody(REPORT, '', 'x')).toBe(REPORT);
  });

  it.each([
    ['a body without a blank line', 'Liver is fatty.'],
    ['a body ending in blank lines of its own', 'Liver is fatty.\n\n'],
  ])('the blank line before the next section stays: %s', (_, body) => {
    const spaced = 'CT ABDOMEN\n\nFINDINGS:\nLiver is normal\n\nIMPRESSION:\nNo acute abnormality.\n';
    expect(replaceSectionBody(spaced, 'FINDINGS', body)).toBe('CT ABDOMEN\n\nFINDINGS:\nLiver is fatty.\n\nIMPRESSION:\nNo acute abnormality.\n');
    expect(replaceSectionBody(spaced, 'IMPRESSION', 'Fatty liver.')).toBe('CT ABDOMEN\n\nFINDINGS:\nLiver is normal\n\nIMPRESSION:\nFatty liver.\n');
  });

  it('a repeated header line before the body takes the place of the first; the body skips it', () => {
    const text = 'FINDINGS\nFindings:\nOld line.\nIMPRESSION\nx';
    expect(replaceSectionBody(text, 'FINDINGS', 'New line.')).toBe('FINDINGS\nFindings:\nNew line.\nIMPRESSION\nx');
    expect(sectionBodyLines(text, 'FINDINGS')).toEqual(['Old line.']);
  });
});

describe('sectionEdit', () => {
  it.each([
    ['same lines in another order', ['A.', 'B.'], 'B.\nA.', null],
    ['blank lines and spacing are ignored', ['  A.', '', 'B.'], 'A.\n\n B. ', null],
    ['a line added', ['A.'], 'A.\nA 5 mm cyst in the left kidney.', { removed: [], added: ['A 5 mm cyst in the left kidney.'] }],
    ['a line replaced', ['No cyst.', 'B.'], 'Cyst.\nB.', { removed: ['No cyst.'], added: ['Cyst.'] }],
  ])('%s', (_name, oldBody, content, expected) => {
    expect(sectionEdit(oldBody, content)).toEqual(expected);
  });
});

describe('withRemovedLinesAbove', () => {
  it('puts the removed lines above the current body of each section that lost lines', () => {
    const text = 'FINDINGS:\nCyst.\nB.\nIMPRESSION:\nCyst seen.';
    const edits = new Map([
      ['FINDINGS', { removed: ['No cyst.'], added: ['Cyst.'] }],
      ['IMPRESSION', { removed: [], added: ['Cyst seen.'] }],
    ]);
    expect(withRemovedLinesAbove(text, edits)).toBe('FINDINGS:\nNo cyst.\nCyst.\nB.\nIMPRESSION:\nCyst seen.');
  });
});
