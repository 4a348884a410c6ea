import { describe, expect, it } from 'vitest';
import { replaceKeepingGap } from './editorController';

describe('replaceKeepingGap', () => {
  it.each([
    ['the blank line before the next section stays', 'FINDINGS:\nOld.\n\nIMPRESSION:\nNormal.', 'FINDINGS', 'New.\nMore.', 'FINDINGS:\nNew.\nMore.\n\nIMPRESSION:\nNormal.'],
    ['a body given with its own trailing break gets the gap once', 'FINDINGS:\nOld.\n\nIMPRESSION:\nNormal.', 'FINDINGS', 'New.\n', 'FINDINGS:\nNew.\n\nIMPRESSION:\nNormal.'],
    ['the last section runs to the end', 'FINDINGS:\nOld.\n\nIMPRESSION:\nNormal.', 'IMPRESSION', 'Cyst.', 'FINDINGS:\nOld.\n\nIMPRESSION:\nCyst.'],
    ['no gap, none added', 'FINDINGS:\nOld.\nIMPRESSION:\nNormal.', 'FINDINGS', 'New.', 'FINDINGS:\nNew.\nIMPRESSION:\nNormal.'],
    ['an unknown section leaves the text', 'FINDINGS:\nOld.', 'ADVICE', 'X', 'FINDINGS:\nOld.'],
  ])('%s', (_name, text, section, body, out) => {
    expect(replaceKeepingGap(text, section, body)).toBe(out);
  });
});
