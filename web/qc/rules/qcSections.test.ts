import { describe, expect, it } from 'vitest';
import { commitQcIteration, findQcSection, parseQcSections, QC_SECTION_HEADERS, rebuildQcReport } from './qcSections';

const s = (name: string, body: string, changed = false) => ({ name, body, changed });

describe('parseQcSections', () => {
  it('reads the ten canonical headers, and a rebuild writes them in their order', () => {
    const ten = ['CLINICAL INDICATION', 'HISTORY', 'TECHNIQUE', 'PROTOCOL', 'VIEW', 'FINDINGS', 'OBSERVATIONS', 'CONCLUSION', 'IMPRESSION', 'ADVICE'];
    expect(QC_SECTION_HEADERS).toEqual(ten);
    const text = rebuildQcReport([...ten].reverse().map((h) => s(h, h.toLowerCase())));
    expect(Object.keys(parseQcSections(text))).toEqual(ten);
  });

  it.each([
    ['lower case with spaces before the colon', 'findings  :\nLungs clear.', { FINDINGS: 'Lungs clear.' }],
    ['a header alone, without colon, in mixed case', 'Impression\n  No abnormality.  \n', { IMPRESSION: 'No abnormality.' }],
    ['two spaces inside a header make a body line', 'HISTORY:\nCough.\nCLINICAL  INDICATION:\nFever.', { HISTORY: 'Cough.\nCLINICAL  INDICATION:\nFever.' }],
    ['text after the colon is a body line', 'FINDINGS:\nIMPRESSION: normal', { FINDINGS: 'IMPRESSION: normal' }],
    ['a repeated header keeps the last block', 'FINDINGS:\nfirst\nIMPRESSION:\nok\nFINDINGS:\nsecond', { FINDINGS: 'second', IMPRESSION: 'ok' }],
    ['a title line above the first header is dropped', 'CT CHEST PLAIN\n\nFINDINGS:\nClear.', { FINDINGS: 'Clear.' }],
    ['no header at all', 'just a note', {}],
    ['inner lines kept untrimmed, the body trimmed', 'FINDINGS:\n\n  a\n    b\n\n', { FINDINGS: 'a\n    b' }],
  ])('%s', (_name, text, expected) => {
    expect(parseQcSections(text)).toEqual(expected);
  });
});

describe('findQcSection', () => {
  it.each([
    ['IMPRESSION falls back to CONCLUSION', { CONCLUSION: 'Nodule.' }, 'IMPRESSION', 'Nodule.'],
    ['an empty impression before a filled conclusion', parseQcSections('IMPRESSION:\n\nCONCLUSION:\nNodule.'), 'IMPRESSION', 'Nodule.'],
    ['the name itself first', { FINDINGS: 'a', OBSERVATIONS: 'b' }, 'OBSERVATIONS', 'b'],
    ['HISTORY and CLINICAL INDICATION are twins', { 'CLINICAL INDICATION': 'Cough.' }, 'HISTORY', 'Cough.'],
    ['ADVICE has no twin', { IMPRESSION: 'x' }, 'ADVICE', null],
    ['names compare exactly', { FINDINGS: 'a' }, 'findings', null],
    ['nothing on an empty map', {}, 'FINDINGS', null],
  ])('%s', (_name, parsed, name, expected) => {
    expect(findQcSection(parsed, name)).toBe(expected);
  });
});

describe('rebuildQcReport', () => {
  it.each([
    ['canonical order first, others after in given order', [s('ADVICE', 'Follow up.'), s('FINDINGS', 'Clear.'), s('ADDENDUM', 'Late note.')], 'FINDINGS:\nClear.\n\nADVICE:\nFollow up.\n\nADDENDUM:\nLate note.'],
    ['an empty body gives the name and colon alone', [s('FINDINGS', 'Clear.'), s('IMPRESSION', '  ')], 'FINDINGS:\nClear.\n\nIMPRESSION:'],
    ['a later section of the same name wins', [s('FINDINGS', 'old'), s('FINDINGS', 'new')], 'FINDINGS:\nnew'],
    ['no sections', [], ''],
  ])('%s', (_name, sections, expected) => {
    expect(rebuildQcReport(sections)).toBe(expected);
  });
});

describe('commitQcIteration', () => {
  const source = 'FINDINGS:\nClear lungs.\n\nIMPRESSION:\nNormal.';
  it('puts a rejected section back to the source body and leaves the rest', () => {
    const out = commitQcIteration([s('FINDINGS', 'Clear lungs. 4 mm nodule.', true), s('IMPRESSION', 'Nodule.', true)], new Set(['FINDINGS']), source);
    expect(out.committedSections).toEqual([s('FINDINGS', 'Clear lungs.', false), s('IMPRESSION', 'Nodule.', true)]);
    expect(out.text).toBe('FINDINGS:\nClear lungs.\n\nIMPRESSION:\nNodule.');
  });
  it('a rejected section the source lacks keeps its edited body, still changed', () => {
    const out = commitQcIteration([s('ADVICE', 'CT in 3 months.', true)], new Set(['ADVICE']), source);
    expect(out.committedSections).toEqual([s('ADVICE', 'CT in 3 months.', true)]);
  });
  it('finds the twin in the source (IMPRESSION restored from CONCLUSION)', () => {
    const out = commitQcIteration([s('IMPRESSION', 'Edited.', true)], new Set(['IMPRESSION']), 'CONCLUSION:\nOld.');
    expect(out.committedSections).toEqual([s('IMPRESSION', 'Old.', false)]);
  });
});
