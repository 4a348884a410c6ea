import { describe, expect, it } from 'vitest';
import { parseMacroId, studyCount, wordCount } from './macroId';

describe('macro helpers', () => {
  it.each([
    ['12', 12],
    ['007', 7],
    ['12abc', null],
    ['abc', null],
    ['1e3', null],
    [' 12', null],
    ['-4', null],
    ['', null],
    [undefined, null],
  ])('route id %j → %j', (raw, want) => {
    expect(parseMacroId(raw)).toBe(want);
  });
  it('counts studies and words', () => {
    expect([0, 1, 2].map(studyCount)).toEqual(['0 studies', '1 study', '2 studies']);
    expect(['', '  ', 'one', ' two  words\nhere '].map(wordCount)).toEqual([0, 0, 1, 3]);
  });
});
