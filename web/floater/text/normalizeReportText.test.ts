import { describe, expect, it } from 'vitest';
import { normalizeReportText } from './normalizeReportText';

const RULE = '─'.repeat(28);

describe('normalizeReportText', () => {
  it.each([
    ['absent text', undefined, ''],
    ['empty text', '', ''],
    ['written-out line breaks', 'CT BRAIN\\nFINDINGS:\\nNo bleed.', 'CT BRAIN\nFINDINGS:\nNo bleed.'],
    ['a doubled written-out break gives an empty line', 'Title\\n\\nFINDINGS:', 'Title\n\nFINDINGS:'],
    ['a level-two heading', 'CT Chest\n## Findings\nClear lungs.', 'CT Chest\n\nFINDINGS\nClear lungs.'],
    ['a heading needs white space after the marks', '#Findings', '#Findings'],
    ['triple stars and double underscores become bold', '***Liver*** and __spleen__', '**Liver** and **spleen**'],
    ['triple underscores become bold', '___Kidneys___ normal', '**Kidneys** normal'],
    ['single stars and underscores are dropped', 'a *soft* and _mild_ change', 'a soft and mild change'],
    ['bold stays bold', '**Liver:** normal', '**Liver:** normal'],
    ['a bullet with an emphasised word keeps its bullet', 'A\n* Liver is *normal*', 'A\n  • Liver is normal'],
    ['strike-through and inline code', '~~old~~ `new`', 'old new'],
    ['dash, star and plus bullets', 'A\n- a\n\t* b\n + c', 'A\n  • a\n  • b\n  • c'],
    ['numbered lines', 'A\n1. first\n  12.\tsecond', 'A\n  1. first\n  12. second'],
    ['quotes', 'A\n> quoted\n>tight', 'A\n  quoted\n  tight'],
    ['a rule line', 'above\n-----\nbelow', `above\n${RULE}\nbelow`],
    ['links keep their text', 'see [prior study](https://x/1) today', 'see prior study today'],
    ['images keep their text, without the "!"', 'pic ![axial view](a.png) and ![](b.png).', 'pic axial view and .'],
    ['a fenced code block keeps its code', 'before\n```text\nkept line\n```\nafter', 'before\nkept line\n\nafter'],
    [
      'table rows: separator gone, cells four spaces apart',
      '| Site | Size |\n|---|:--:|\n| Liver | 2 cm |',
      'Site    Size\n\nLiver    2 cm',
    ],
    ['a row not closed by "|" is left alone', '| Site | Size', '| Site | Size'],
    ['blank lines are not repeats', 'a\n\nb\n\nc', 'a\n\nb\n\nc'],
    [
      'bullets are dropped inside IMPRESSION and CONCLUSION only',
      'FINDINGS:\n- Cyst.\nImpression:\n- Simple cyst.\n  • No mass.\nADVICE:\n- Follow up.',
      'FINDINGS:\n  • Cyst.\nImpression:\nSimple cyst.\nNo mass.\nADVICE:\n  • Follow up.',
    ],
    ['runs of empty lines shrink to one, ends trimmed', '\n\nA\n\n\n\nB\n\n', 'A\n\nB'],
  ])('%s', (_name, input, expected) => {
    expect(normalizeReportText(input)).toBe(expected);
  });

  it('drops garbled lines and keeps ordinary long ones', () => {
    const glued = 'The liverIs normalIn size andShape withNo focal lesion seen in the visualised parts.';
    const looping = 'there is no there is no there is no there is no evidence of acute pathology at all';
    const fine = 'The liver is normal in size and shape with no focal lesion seen in the visualised parts.';
    expect(normalizeReportText(`A\n${glued}\n${looping}\n${fine}`)).toBe(`A\n${fine}`);
  });

  it('gives the same result on its own output', () => {
    const raw = 'CT ABDOMEN\\n## Findings\\n- **Liver:** normal\\n| a | b |\\n|---|---|\\n## Impression\\n- Normal study';
    const once = normalizeReportText(raw);
    expect(normalizeReportText(once)).toBe(once);
  });

  // Findings must survive: only a repeat inside one section is noise.
  it.each([
    [
      'an impression restating a finding keeps it',
      'FINDINGS:\nSmall old infarct in the left frontal lobe.\n\nIMPRESSION:\nSmall old infarct in the left frontal lobe.',
      'FINDINGS:\nSmall old infarct in the left frontal lobe.\n\nIMPRESSION:\nSmall old infarct in the left frontal lobe.',
    ],
    [
      'the same sentence under two organ headers stays under both',
      'RIGHT KIDNEY:\nNormal in size and echotexture.\nLEFT KIDNEY:\nNormal in size and echotexture.',
      'RIGHT KIDNEY:\nNormal in size and echotexture.\nLEFT KIDNEY:\nNormal in size and echotexture.',
    ],
    [
      'a repeat inside one section is still dropped',
      'FINDINGS:\nNo bleed.\nNo  BLEED.\nIMPRESSION:\nNormal.',
      'FINDINGS:\nNo bleed.\nIMPRESSION:\nNormal.',
    ],
    ['a measurement with stars keeps them', 'FINDINGS:\nCyst of 12*8*10 mm.', 'FINDINGS:\nCyst of 12*8*10 mm.'],
    ['two measurements with stars on one line', 'Nodes 5*4 mm and 7*6 mm.', 'Nodes 5*4 mm and 7*6 mm.'],
    ['a measurement with "x"', 'Cyst of 12 x 8 x 10 mm and 3x2 cm.', 'Cyst of 12 x 8 x 10 mm and 3x2 cm.'],
    ['spaced stars between numbers', 'Cyst of 12 * 8 * 10 mm.', 'Cyst of 12 * 8 * 10 mm.'],
    ['emphasis next to a measurement still goes', 'A *small* cyst of 2*3 mm.', 'A small cyst of 2*3 mm.'],
  ])('%s', (_name, input, expected) => {
    expect(normalizeReportText(input)).toBe(expected);
  });
});
