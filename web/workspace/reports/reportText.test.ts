import { describe, expect, it } from 'vitest';
import { countWords, createValueReader, cutDiagnosticTags, editorValueToText, renderReportPreviewHtml, textToEditorValue, type EditorValue } from './reportText';

const p = (...children: EditorValue[number]['children']): EditorValue[number] => ({ type: 'p', children });
const h2 = (text: string): EditorValue[number] => ({ type: 'h2', children: [{ text }] });

describe('textToEditorValue', () => {
  it.each<[string, string, EditorValue]>([
    ['blank text', '  \n ', [{ type: 'p', children: [{ text: '' }] }]],
    [
      'a fence with a literal \\n between a header and a bulleted sentence: a line each, the bullet kept',
      '```\nFINDINGS:\\n- The brain is normal.\n```',
      [h2('FINDINGS:'), p({ text: '- The brain is normal.' })],
    ],
    ['a "```markdown" fence goes with its language word', '```markdown\nIMPRESSION:\nNormal.\n```', [h2('IMPRESSION:'), p({ text: 'Normal.' })]],
    [
      'a mixed-case line stays a paragraph, capitals become a heading, a blank line stays',
      'Impression\nIMPRESSION\n\n1. No bleed.',
      [p({ text: 'Impression' }), h2('IMPRESSION'), p({ text: '' }), p({ text: '1. No bleed.' })],
    ],
    ['an indented line is text, not code', 'FINDINGS:\n    Indented measurement 4 mm.', [h2('FINDINGS:'), p({ text: '    Indented measurement 4 mm.' })]],
    [
      'marks and inline HTML',
      'A **big** *soft* `x` <u>under</u> <b></b> <span>plain</span> end',
      [
        p(
          { text: 'A ' },
          { text: 'big', bold: true },
          { text: ' ' },
          { text: 'soft', italic: true },
          { text: ' ' },
          { text: 'x', code: true },
          { text: ' ' },
          { text: 'under', underline: true },
          { text: ' ' },
          { text: ' ' },
          { text: 'plain' },
          { text: ' end' },
        ),
      ],
    ],
    ['a "#" heading', '# Report', [{ type: 'h1', children: [{ text: 'Report' }] }]],
  ])('%s', (_name, text, value) => {
    expect(textToEditorValue(text)).toEqual(value);
  });
});

describe('editorValueToText', () => {
  it('writes a line per element: headings, paragraphs, marks, quotes, code and rules', () => {
    const value: EditorValue = [
      { type: 'h1', children: [{ text: 'Report' }] },
      { type: 'h2', children: [{ text: 'FINDINGS:' }] },
      { type: 'p', children: [{ text: 'A ' }, { text: 'b', bold: true, italic: true }, { text: 'u', underline: true, code: true }] },
      { type: 'blockquote', children: [{ text: 'one\ntwo' }] },
      { type: 'code', children: [{ text: 'x = 1' }] },
      { type: 'hr', children: [{ text: '' }] },
    ];
    expect(editorValueToText(value)).toBe('# Report\nFINDINGS:\nA ***b***<u>`u`</u>\n> one\n> two\n```\nx = 1\n```\n---');
  });

  // What the editor writes back for an unedited report is the stored text itself.
  it.each([
    ['headers without blank lines after them', 'FINDINGS:\nThe brain is **normal**.\n\nIMPRESSION:\nNo acute abnormality.'],
    ['list numbers and bullets', 'IMPRESSION:\n1. No bleed.\n2. No mass.\n- Follow up in 6 months.'],
    ['indented lines', 'FINDINGS:\n  Liver:\n      Normal in size, 14 cm.\n\tSpleen normal.'],
    ['underline, italic and code marks', 'Note <u>left</u> side, *mild* change, `T2` signal.'],
    ['a link and an escape kept as typed', 'See [prior](http://x) and 5 \\* 3.'],
  ])('round-trips %s', (_name, text) => {
    expect(editorValueToText(textToEditorValue(text))).toBe(text);
  });

  it('a "```markdown" fence is read without the fence and the language word', () => {
    expect(editorValueToText(textToEditorValue('```markdown\nFINDINGS:\n1. Normal.\n```'))).toBe('FINDINGS:\n1. Normal.');
  });

  it('falls back to the plain texts when an element cannot be written', () => {
    const broken = [{ type: 'p', children: [{ text: 'a' }] }, { type: 'p' }] as unknown as EditorValue;
    expect(editorValueToText(broken)).toBe('a\n\n');
  });
});

describe('createValueReader', () => {
  const heading = (text: string): EditorValue[number] => ({ type: 'h1', children: [{ text }] });
  // Each step replaces elements as the editor does (new objects); the reader keeps the rest.
  it('reads what editorValueToText writes, and its words, through a run of edits', () => {
    const read = createValueReader();
    let value = textToEditorValue('FINDINGS:\nThe liver is **normal**.\n\n> quoted line\n\nIMPRESSION:\nNo acute abnormality.');
    const steps: Array<(v: EditorValue) => EditorValue> = [
      (v) => v,
      (v) => v.map((el, i) => (i === 1 ? p({ text: 'The liver is ' }, { text: 'enlarged', bold: true }, { text: ' today.' }) : el)),
      (v) => [p({ text: '' }), p({ text: '  ' }), ...v],
      (v) => [...v, p({ text: '' }), p({ text: ' ' })],
      (v) => [heading('Report title'), ...v.slice(2)],
      (v) => v.filter((_, i) => i % 2 === 0),
      () => [p({ text: '' })],
    ];
    for (const step of steps) {
      value = step(value);
      const want = editorValueToText(value);
      expect(read(value)).toEqual({ text: want, words: countWords(want) });
    }
  });

  it('falls back as editorValueToText does when an element cannot be written', () => {
    const broken = [{ type: 'p', children: [{ text: 'a b' }] }, { type: 'p' }] as unknown as EditorValue;
    expect(createValueReader()(broken)).toEqual({ text: 'a b\n\n', words: 2 });
  });
});

describe('renderReportPreviewHtml', () => {
  it.each<[string, Parameters<typeof renderReportPreviewHtml>, string]>([
    ['empty text', [''], ''],
    ['escapes before bold', ['a <b>&</b> **x<y**'], '<div class="">a &lt;b&gt;&amp;&lt;/b&gt; <strong>x&lt;y</strong></div>'],
    [
      'headers, regenerating headers, blank, changed and removed lines',
      ['FINDINGS:\nnew\n\nold\nIMPRESSION\nsame', ['impression:'], ['new'], ['old']],
      '<div class="report-section-header">FINDINGS:</div><div class=" changed-line">new</div><div><br></div><div class="removed-line">old</div><div class="report-section-header regenerating-section-header">IMPRESSION</div><div class="">same</div>',
    ],
  ])('%s', (_name, args, html) => {
    expect(renderReportPreviewHtml(...args)).toBe(html);
  });
});

describe('cutDiagnosticTags', () => {
  it.each([
    ['IMPRESSION:\nNormal.\n\nDIAGNOSTIC_TAGS: x', 'IMPRESSION:\nNormal.'],
    ['Normal.\n\ndiagnostic_tags\nnormal', 'Normal.'],
    ['Normal.\n\nDIAGNOSTIC TAGS: x', 'Normal.\n\nDIAGNOSTIC TAGS: x'],
    ['Normal.\n  \nDIAGNOSTICTAGS:', 'Normal.'],
    ['Normal.\nDIAGNOSTIC_TAGS: x', 'Normal.\nDIAGNOSTIC_TAGS: x'],
    ['Normal.\n\nDIAGNOSTIC_TAGS', 'Normal.\n\nDIAGNOSTIC_TAGS'],
  ])('%j', (text, cut) => {
    expect(cutDiagnosticTags(text)).toBe(cut);
  });
});
