import { describe, expect, it } from 'vitest';
import { buildReportTable } from './buildReportTable';
import { renderReportHtml } from './renderReportHtml';
import { assignFlagsToLines, sentenceMatchesLine, type LineFlag } from './reportFlagLines';
import { isGarbledLine, isHeaderLine, isTableLine, labelAndBold, withFullStop } from './reportLines';

/** Each emitted block as [class, inner markup]. */
function blocks(markup: string): Array<[string, string]> {
  const host = document.createElement('div');
  host.innerHTML = markup;
  return [...host.children].map((el) => [el.className, el.innerHTML]);
}

describe('line rules', () => {
  it.each([
    ['FINDINGS:', true],
    ['CT BRAIN (PLAIN)', true],
    ['  HEAD & NECK / ORBITS -  ', true],
    ['CT', false],
    ['Findings:', false],
    ['CT 2024', false],
    ['---', false],
  ])('header line %j → %s', (line, expected) => {
    expect(isHeaderLine(line)).toBe(expected);
  });

  it.each([
    ['a | b', true],
    ['| a | |', false],
    ['Liver   15 cm', true],
    ['Liver  15 cm', false],
    ['   ', false],
    ['no gaps here at all', false],
  ])('table line %j → %s', (line, expected) => {
    expect(isTableLine(line)).toBe(expected);
  });

  it.each([
    ['', ''],
    ['  ', '  '],
    ['No mass', 'No mass.'],
    ['No mass.  ', 'No mass.'],
    ['Follow up?', 'Follow up?'],
    ['See **below:**', 'See **below:**'],
    ['Likely **benign**', 'Likely **benign.**'],
  ])('full stop %j → %j', (line, expected) => {
    expect(withFullStop(line)).toBe(expected);
  });

  it.each([
    ['Liver: normal **size**', '<strong>Liver:</strong> normal <strong>size</strong>'],
    ['Right Kidney (Upper Pole) : cyst', '<strong>Right Kidney (Upper Pole):</strong> cyst'],
    ['liver: normal', 'liver: normal'],
    ['Liver:normal', 'Liver:normal'],
    [`${'A'.repeat(32)}: x`, `${'A'.repeat(32)}: x`],
    ['**Liver**: normal', '<strong>Liver</strong>: normal'],
    ['A<b>: x & y', 'A&lt;b&gt;: x &amp; y'],
    ['R&L: ** both ** sides', '<strong>R&amp;L:</strong> <strong>both</strong> sides'],
  ])('label and bold %j', (line, expected) => {
    expect(labelAndBold(line)).toBe(expected);
  });

  it.each([
    ['short glued text', 'aBcDeFgHiJ', false],
    ['four glued pairs in a long line', 'The liverIs normalIn size andShape, withNo focal lesions in it at all today.', true],
    ['three glued pairs', 'The liverIs normalIn size andShape, with no focal lesions in it at all today.', false],
    ['a word pair three times', 'no focal lesion and no focal lesion and again no focal lesion in this liver ok', true],
  ])('garbled: %s', (_name, line, expected) => {
    expect(isGarbledLine(line)).toBe(expected);
  });
});

describe('renderReportHtml', () => {
  it('renders nothing for an empty text', () => {
    expect(renderReportHtml('')).toBe('');
  });

  it('takes an all-capitals first line as a header, not as the title', () => {
    expect(blocks(renderReportHtml('CT BRAIN PLAIN\nFINDINGS:\nNo bleed'))).toEqual([
      ['report-section-header', 'CT BRAIN PLAIN'],
      ['report-section-header', 'FINDINGS:'],
      ['report-body-line', 'No bleed'],
    ]);
  });

  it('renders the title with bold only, blank lines, bullets and labels', () => {
    const text = 'Ct brain: **plain**\n\nFINDINGS\n  • Ventricles: normal\n- **Midline** intact';
    expect(blocks(renderReportHtml(text))).toEqual([
      ['report-title-line', 'Ct brain: <strong>plain</strong>'],
      ['report-blank-line', '<br>'],
      ['report-section-header', 'FINDINGS'],
      ['report-body-line', '<strong>Ventricles:</strong> normal'],
      ['report-body-line', '<strong>Midline</strong> intact'],
    ]);
  });

  it('ends IMPRESSION and CONCLUSION lines with a full stop, also inside a closing "**"', () => {
    const text = 'FINDINGS\nNo mass\nIMPRESSION:\n- No acute bleed\nLikely **benign**\nCONCLUSION\nStable?\nADVICE\nFollow up';
    expect(blocks(renderReportHtml(text)).map(([, h]) => h)).toEqual([
      'FINDINGS',
      'No mass',
      'IMPRESSION:',
      'No acute bleed.',
      'Likely <strong>benign.</strong>',
      'CONCLUSION',
      'Stable?',
      'ADVICE',
      'Follow up',
    ]);
  });

  it('renders a single line with pipes and no table line after it as an ordinary line', () => {
    expect(blocks(renderReportHtml('FINDINGS\nLiver | normal\nSpleen normal'))).toEqual([
      ['report-section-header', 'FINDINGS'],
      ['report-body-line', 'Liver | normal'],
      ['report-body-line', 'Spleen normal'],
    ]);
  });

  it('renders a run of table lines as one table', () => {
    const markup = renderReportHtml('FINDINGS\nSite | Size\nLiver | 2 cm\nSpleen    normal\nAfter.');
    expect(markup).toBe(
      '<div class="report-section-header">FINDINGS</div>' +
        buildReportTable(['Site | Size', 'Liver | 2 cm', 'Spleen    normal']) +
        '<div class="report-body-line">After.</div>',
    );
  });

  it('drops garbled lines', () => {
    const garbled = 'there is no there is no there is no there is no evidence of acute pathology';
    expect(blocks(renderReportHtml(`FINDINGS\n${garbled}\nNormal.`)).map(([, h]) => h)).toEqual(['FINDINGS', 'Normal.']);
  });

  it('never renders report text as live markup', () => {
    const text =
      '<img src=x onerror="alert(1)">\nFINDINGS & <NOTES>\n<script>alert(2)</script>\nLiver: <b>big</b> & **<i>x</i>**\n' +
      'Cell "a" | <svg onload=alert(3)>\n\'q\' | r';
    const markup = renderReportHtml(text, [], new Set(), new Set(), [{ id: 'x"><script>', color: 'red', sentence: 'script alert 2' }]);
    const host = document.createElement('div');
    host.innerHTML = markup;
    const tags = new Set([...host.querySelectorAll('*')].map((el) => el.tagName.toLowerCase()));
    expect([...tags].sort()).toEqual(['div', 'strong', 'table', 'tbody', 'td', 'th', 'thead', 'tr']);
    expect(host.textContent).toContain('<img src=x onerror="alert(1)">');
    expect(host.textContent).toContain('<script>alert(2)</script>');
    expect(host.querySelector('[data-flag-id]')!.getAttribute('data-flag-id')).toBe('x"><script>');
  });

  it('marks regenerating headers and changed lines, and shows removed lines without flags', () => {
    const text = 'FINDINGS\nOld cyst seen.\nNew cyst seen.\nIMPRESSION\nCyst.';
    const flags: LineFlag[] = [{ id: 'f1', color: 'orange', sentence: 'Old cyst seen in the kidney' }];
    const markup = renderReportHtml(text, ['findings:', 'Advice'], new Set(['New cyst seen.']), new Set(['Old cyst seen.']), [
      ...flags,
      { id: 'f2', color: 'yellow', sentence: 'new cyst seen' },
    ]);
    expect(blocks(markup).map(([cls]) => cls)).toEqual([
      'report-section-header regenerating-section-header',
      'report-body-line removed-line',
      'report-body-line changed-line report-flag-line report-flag-yellow',
      'report-section-header',
      'report-body-line',
    ]);
    expect(markup).toContain('<div class="report-body-line removed-line">Old cyst seen.</div>');
  });

  it('colours a line by its strongest flag and lists every flag id', () => {
    const flags: LineFlag[] = [
      { id: 'std-0', color: 'yellow', sentence: 'simple renal cyst' },
      { id: 'clash-1', color: 'red', sentence: 'Simple renal cyst, left kidney' },
      { id: 'miss-2', color: 'orange', sentence: 'short' },
    ];
    const host = document.createElement('div');
    host.innerHTML = renderReportHtml('Report\nFINDINGS:\nSimple renal cyst, left kidney.\nIMPRESSION:\nCyst', [], undefined, undefined, flags);
    const lines = [...host.querySelectorAll('[data-flag-id]')];
    expect(lines.map((el) => [el.className, el.getAttribute('data-flag-id')])).toEqual([
      ['report-section-header report-flag-line report-flag-orange', 'miss-2'],
      ['report-body-line report-flag-line report-flag-red', 'std-0,clash-1'],
    ]);
  });

  it('marks the table row a flagged table line became, also after merging and moving the header row', () => {
    const text = [
      'CT NECK',
      'FINDINGS:',
      'Level II | node | 14 mm',
      'Site | Finding | Size',
      'LEVEL II | Node | 14 mm',
      'Level III | node | 8 mm',
      'IMPRESSION:',
      'Nodes.',
    ].join('\n');
    const flags: LineFlag[] = [
      { id: 'size', color: 'orange', sentence: 'Level II node 14 mm' },
      { id: 'crit', color: 'red', sentence: 'Level III node 8 mm' },
    ];
    const host = document.createElement('div');
    host.innerHTML = renderReportHtml(text, [], undefined, undefined, flags);
    const marked = [...host.querySelectorAll('[data-flag-id]')].map((el) => [el.tagName, el.className, el.getAttribute('data-flag-id'), el.textContent]);
    expect(marked).toEqual([
      ['TR', 'report-flag-line report-flag-orange', 'size', 'Level IInode14 mm'],
      ['TR', 'report-flag-line report-flag-red', 'crit', 'Level IIInode8 mm'],
    ]);
    // The moved header row carries none.
    expect(host.querySelector('thead tr')!.hasAttribute('data-flag-id')).toBe(false);
  });
});

describe('flags to lines', () => {
  it.each([
    ['contains the sentence', 'Small cyst', 'A small cyst, left kidney.', true],
    ['a five-character sentence never matches', 'cyst.', 'cyst.', false],
    ['the sentence holds a long line', 'The liver is normal. The spleen is normal.', 'The liver is normal.', true],
    ['the sentence holds a short line', 'Normal liver and spleen', 'Normal', false],
    ['punctuation and case are ignored', 'LEFT-kidney   cyst', 'left kidney cyst!', true],
  ])('sentence match: %s', (_name, sentence, line, expected) => {
    expect(sentenceMatchesLine(sentence, line)).toBe(expected);
  });

  const lines = ['Title', 'FINDINGS', 'a', 'IMPRESSION', 'b', 'ADVICE', 'c', 'FINDINGS:', 'd'];
  it.each([
    ['ADVICE', 5],
    ['IMPRESSION', 3],
    [undefined, 7],
    ['TECHNIQUE', 7],
  ])('an unmatched flag of section %s falls back on its header', (section, index) => {
    const flag: LineFlag = { id: 'f', color: 'red', sentence: '', section };
    expect([...assignFlagsToLines(lines, [flag]).keys()]).toEqual([index]);
  });

  it('falls back on the first text line, else the first line', () => {
    const flag: LineFlag = { id: 'f', color: 'red', sentence: 'no such sentence here' };
    expect([...assignFlagsToLines(['', 'TECHNIQUE', 'Plain scan', 'More'], [flag]).keys()]).toEqual([2]);
    expect([...assignFlagsToLines(['', 'TECHNIQUE'], [flag]).keys()]).toEqual([0]);
  });
});

describe('buildReportTable', () => {
  const rows = (markup: string) => {
    const host = document.createElement('div');
    host.innerHTML = markup;
    return [...host.querySelectorAll('tr')].map((tr) => [...tr.children].map((c) => `${c.tagName.toLowerCase()}:${c.textContent}`));
  };

  it('merges rows with the same cells in another letter case, keeping the fuller one in place', () => {
    expect(rows(buildReportTable(['Liver | 2 cm', 'Spleen | normal', 'LIVER | 2 CM | -', 'liver | 2cm', '---|---']))).toEqual([
      ['th:LIVER', 'th:2 CM', 'th:-'],
      ['td:Spleen', 'td:', 'td:normal'],
    ]);
  });

  it('moves the row naming a column (Site) to the front', () => {
    expect(rows(buildReportTable(['Liver | 2 cm', 'site | Size', 'Spleen | 1 cm']))).toEqual([
      ['th:site', 'th:Size'],
      ['td:Liver', 'td:2 cm'],
      ['td:Spleen', 'td:1 cm'],
    ]);
  });

  it('pads one-cell rows at the end and other short rows before their last cell', () => {
    expect(rows(buildReportTable(['a | b | c | d', '| e |', 'f | g', 'h | i | j']))).toEqual([
      ['th:a', 'th:b', 'th:c', 'th:d'],
      ['td:e', 'td:', 'td:', 'td:'],
      ['td:f', 'td:', 'td:', 'td:g'],
      ['td:h', 'td:i', 'td:', 'td:j'],
    ]);
  });

  it('escapes every cell', () => {
    expect(buildReportTable(['<b>x</b> | "q" & \'a\'', 'y | z'])).toContain(
      '<th>&lt;b&gt;x&lt;/b&gt;</th><th>&quot;q&quot; &amp; &#39;a&#39;</th>',
    );
  });

  it('gives no markup when no row has text', () => {
    expect(buildReportTable(['|---|---|', '| | |'])).toBe('');
  });
});
