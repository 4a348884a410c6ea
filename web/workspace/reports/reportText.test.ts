import { describe, expect, it } from 'vitest';
import { cutDiagnosticTags, editorValueToText, renderReportPreviewHtml, textToEditorValue, type EditorValue } from './reportText';

describe('textToEditorValue', () => {
  it.each<[string, string, EditorValue]>([
    ['blank text', '  \n ', [{ type: 'p', children: [{ text: '' }] }]],
    [
      'a fence with a literal \\n between a header and a bulleted sentence',
      '```\nFINDINGS:\\n- The brain is normal.\n```',
      [
        { type: 'h2', children: [{ text: 'FINDINGS:' }] },
        { type: 'p', children: [{ text: 'The brain is normal.' }] },
      ],
    ],
    [
      'a mixed-case line stays a paragraph, capitals become a heading',
      'Impression\nIMPRESSION\n\n1. No bleed.',
      [
        { type: 'p', children: [{ text: 'Impression' }] },
        { type: 'h2', children: [{ text: 'IMPRESSION' }] },
        { type: 'p', children: [{ text: 'No bleed.' }] },
      ],
    ],
    [
      'marks and inline HTML',
      'A **big** *soft* `x` <u>under</u> <b></b> <span>plain</span> end',
      [
        {
          type: 'p',
          children: [
            { text: 'A ' },
            { text: 'big', bold: true },
            { text: ' ' },
            { text: 'soft', italic: true },
            { text: ' ' },
            { text: 'x', code: true },
            { text: ' ' },
            { text: 'under' }, // the lexer splits <u>…</u> into tags and text
            { text: ' ' },
            { text: ' ' },
            { text: 'plain' },
            { text: ' end' },
          ],
        },
      ],
    ],
    ['a rule and a quote', '> quoted\n\n---', [{ type: 'blockquote', children: [{ type: 'p', children: [{ text: 'quoted' }] }] }, { type: 'hr', children: [{ text: '' }] }]],
  ])('%s', (_name, text, value) => {
    expect(textToEditorValue(text)).toEqual(value);
  });
});

describe('editorValueToText', () => {
  it('writes headings, paragraphs, marks, quotes, code and rules as markdown', () => {
    const value: EditorValue = [
      { type: 'h1', children: [{ text: 'Report' }] },
      { type: 'h2', children: [{ text: 'FINDINGS:' }] },
      { type: 'p', children: [{ text: 'A ' }, { text: 'b', bold: true, italic: true }, { text: 'u', underline: true, code: true }] },
      { type: 'blockquote', children: [{ text: 'one\ntwo' }] },
      { type: 'code', children: [{ text: 'x = 1' }] },
      { type: 'hr', children: [{ text: '' }] },
    ];
    expect(editorValueToText(value)).toBe('# Report\n\nFINDINGS:\n\nA ***b***<u>`u`</u>\n\n> one\n> two```\nx = 1\n```\n\n---');
  });

  it('round-trips a stored report through the editor, header lines kept bare', () => {
    const text = 'FINDINGS:\nThe brain is **normal**.\n\nIMPRESSION:\nNo acute abnormality.';
    expect(editorValueToText(textToEditorValue(text))).toBe('FINDINGS:\n\nThe brain is **normal**.\n\nIMPRESSION:\n\nNo acute abnormality.');
  });

  it('falls back to the plain texts when an element cannot be written', () => {
    const broken = [{ type: 'p', children: [{ text: 'a' }] }, { type: 'p' }] as unknown as EditorValue;
    expect(editorValueToText(broken)).toBe('a\n\n');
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
