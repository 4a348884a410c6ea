import { describe, expect, it } from 'vitest';
import {
  appendReportDictation,
  appendWithSpace,
  highlightDictationTokens,
  insertIntoReport,
  insertIntoTranscript,
  newFinalPart,
} from './dictationText';

const num = (w: string) => `<span class="quor-tok-num">${w}</span>`;
const filler = (w: string) => `<span class="quor-tok-filler">${w}</span>`;

describe('highlightDictationTokens', () => {
  it.each([
    ['a spoken measure', 'two point five mm', `${num('two')} ${num('point')} ${num('five')} ${num('mm')}`],
    ['digits and punctuation', 'measures 2.5cm, Five.', `measures ${num('2.5cm,')} ${num('Five.')}`],
    ['hyphenated number words', 'fifty-eight pack-years Lung-RADS', `${num('fifty-eight')} ${num('pack-years')} ${num('Lung-RADS')}`],
    ['fillers', 'Um, so the uhh liver', `${filler('Um,')} ${filler('so')} the ${filler('uhh')} liver`],
    ['a word holding a digit is a number before a filler', 'um2', num('um2')],
    ['white space is kept as it stands', '  one\n\ttwo  ', `  ${num('one')}\n\t${num('two')}  `],
    ['no other words are marked', 'twentyone tenth', 'twentyone tenth'],
    ['empty text', '', ''],
  ])('%s', (_name, text, expected) => {
    expect(highlightDictationTokens(text)).toBe(expected);
  });

  it('escapes the transcript', () => {
    expect(highlightDictationTokens('<img src=x onerror=alert()> & 5<b>')).toBe(
      `&lt;img src=x onerror=alert()&gt; &amp; ${num('5&lt;b&gt;')}`,
    );
  });
});

describe('insertIntoTranscript', () => {
  it.each([
    ['into an empty transcript', '', 0, '', 'normal', 6],
    ['at the end, after a space', 'liver', 5, '', 'liver normal', 12],
    ['at the end, after existing white space', 'liver ', 6, '', 'liver normal', 12],
    ['between two words, one space each side', 'liver spleen', 5, '', 'liver normal spleen', 12],
    ['at the start', 'spleen', 0, '', 'normal spleen', 6],
    ['a caret past the end is held at the end', 'liver', 99, '', 'liver normal', 12],
  ])('%s', (_name, transcript, caret, source, text, newCaret) => {
    expect(insertIntoTranscript(transcript, caret, 'normal', source)).toEqual({ text, caret: newCaret });
  });

  it.each([
    ['after the generated text', 'CT brain', 8, 'CT brain', 'CT brain; add bleed'],
    ['not twice after an existing "; "', 'CT brain; ', 10, 'CT brain', 'CT brain; add bleed'],
    ['inside the generated text, a plain space', 'CT brain', 2, 'CT brain', 'CT add bleed brain'],
    ['into an emptied transcript', '', 0, 'CT brain', 'add bleed'],
  ])('after a report: %s', (_name, transcript, caret, source, text) => {
    expect(insertIntoTranscript(transcript, caret, 'add bleed', source).text).toBe(text);
  });

  it('lands two parts in a row one after the other', () => {
    const first = insertIntoTranscript('liver spleen', 5, 'is', '');
    const second = insertIntoTranscript(first.text, first.caret, 'normal', '');
    expect(second.text).toBe('liver is normal spleen');
  });
});

describe('insertIntoReport', () => {
  it.each([
    ['mid-line', 'No mass.', 2, 'No focal mass.', 8],
    ['at the end of a line before the next', 'A.\nB.', 2, 'A. focal\nB.', 8],
    ['at the start', 'B.', 0, 'focal B.', 5],
    ['into an empty report', '', 3, 'focal', 5],
  ])('%s', (_name, text, caret, expected, newCaret) => {
    expect(insertIntoReport(text, caret, 'focal')).toEqual({ text: expected, caret: newCaret });
  });

  it('keeps a record in the transcript after "; "', () => {
    expect(appendReportDictation('', 'focal')).toBe('focal');
    expect(appendReportDictation('CT brain', 'focal')).toBe('CT brain; focal');
  });
});

describe('appendWithSpace', () => {
  it.each([
    ['', 'b', 'b'],
    ['a', 'b', 'a b'],
    ['a\n', 'b', 'a\nb'],
  ])('%j + %j', (text, addition, expected) => {
    expect(appendWithSpace(text, addition)).toBe(expected);
  });
});

describe('newFinalPart', () => {
  it.each([
    ['an empty hook transcript', 'abc', '', null],
    ['unchanged', 'the liver', 'the liver', null],
    ['grown', 'the liver', 'the liver is normal', 'is normal'],
    ['grown by white space only', 'the liver', 'the liver  ', null],
    ['first text', '', 'the liver', 'the liver'],
    ['rewritten after a reset', 'the liver is normal', 'spleen', 'spleen'],
    ['rewritten to a shorter text that then grew', 'the liver is normal', 'the liver was seen', 'was seen'],
    ['rewritten inside a word', 'the liver', 'the lung is clear', 'lung is clear'],
  ])('%s', (_name, lastSeen, hook, expected) => {
    expect(newFinalPart(hook, lastSeen)).toBe(expected);
  });
});
