import { describe, expect, it } from 'vitest';
import { buildSpeechConfig, normalizeText, typedTextToContinue } from './augnitoService';

describe('normalizeText', () => {
  it.each([
    ['empty previous: trimmed, capitalised, one space', ' no acute findings', '', 'No acute findings '],
    ['after a full stop and a space', 'liver normal', 'Findings are clear. ', 'Liver normal '],
    ['after a colon: one space before', 'liver normal', 'Impression:', ' Liver normal '],
    ['after a full stop without a space', 'next', 'End.', ' Next '],
    ['after a hyphen', 'left', 'Side -', ' Left '],
    ['after CRLF', 'new line', 'Line one\r\n', 'New line '],
    ['after a word and a space: space-commas merged, not capitalised', 'kidneys , ureters , bladder ', 'Normal ', 'kidneys, ureters, bladder '],
    ['after a letter with no space: appended directly', 'more', 'Word', 'more '],
    ['space-commas stay in the capitalised rules', 'a , b', '', 'A , b '],
  ])('%s', (_label, text, previous, expected) => {
    expect(normalizeText(text, previous)).toBe(expected);
  });
});

describe('typedTextToContinue', () => {
  it.each([
    ['a typed word is spaced from the next final', 'add', 'a cyst', 'add a cyst '],
    ['a typed sentence keeps the capital rule', 'Add a cyst.', 'in the left kidney', 'Add a cyst. In the left kidney '],
    ['typed text ending in a space is kept as it is', 'add ', 'a cyst', 'add a cyst '],
    ['a typed line break is kept as it is', 'add\n', 'a cyst', 'add\na cyst '],
    ['nothing typed', '', 'a cyst', 'A cyst '],
  ])('%s', (_label, typed, final, expected) => {
    const previous = typedTextToContinue(typed);
    expect(previous + normalizeText(final, previous)).toBe(expected);
  });
});

describe('buildSpeechConfig', () => {
  const base = { accountCode: 'a', accessKey: 'k', sourceApp: 's', lmId: 'l' };
  it.each([
    ['US', 'US'],
    ['us', 'US'],
    ['EU', 'IN'],
    ['IN', 'IN'],
    ['', 'IN'],
  ])('region %j selects %s', (region, server) => {
    expect(buildSpeechConfig({ ...base, serverRegion: region }, 'uid').server).toBe(server);
  });

  it('carries the settings and the user tag', () => {
    expect(buildSpeechConfig({ ...base, serverRegion: 'US' }, 'uid')).toEqual({
      server: 'US',
      accountCode: 'a',
      accessKey: 'k',
      userTag: 'uid',
      sourceApp: 's',
      lmId: 'l',
    });
  });
});
