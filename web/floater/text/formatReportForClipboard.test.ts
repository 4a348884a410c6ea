import { describe, expect, it } from 'vitest';
import { formatReportForClipboard } from './formatReportForClipboard';

const DIV = `<div style="font-family:Calibri,'Segoe UI',Arial,sans-serif;">`;
const TABLE = '<table border="1" cellspacing="0" cellpadding="4" style="border-collapse:collapse;">';
const html = (text: string) => formatReportForClipboard(text).html;
const plain = (text: string) => formatReportForClipboard(text).plain;
const inner = (text: string) => {
  const h = html(text);
  expect(h.startsWith(DIV) && h.endsWith('</div>')).toBe(true);
  return h.slice(DIV.length, -'</div>'.length);
};

describe('formatReportForClipboard', () => {
  it('gives empty results for an absent or empty text', () => {
    expect(formatReportForClipboard(undefined)).toEqual({ html: '', plain: '' });
    expect(formatReportForClipboard('')).toEqual({ html: '', plain: '' });
  });

  it('lays out a title, a header and two body lines', () => {
    const text = 'CT Brain Plain\n\nFindings\nNo bleed.\nNo mass.';
    expect(plain(text)).toBe('CT Brain Plain\n\nFINDINGS:\nNo bleed.\n\nNo mass.');
    expect(inner(text)).toBe(
      '<strong style="font-size:14pt;">CT Brain Plain</strong><br><br><strong>Findings:</strong><br>No bleed.<br><br>No mass.',
    );
  });

  it.each([
    ['a known header in mixed case', 'Findings', '<strong>Findings:</strong>', 'FINDINGS:'],
    ['a known header with its colon and trailing spaces', 'Impression:   ', '<strong>Impression:</strong>', 'IMPRESSION:'],
    ['an unknown all-capitals header', 'LIVER, SPLEEN & KIDNEYS', '<strong>LIVER, SPLEEN &amp; KIDNEYS:</strong>', 'LIVER, SPLEEN & KIDNEYS:'],
  ])('header: %s', (_name, line, h, p) => {
    const text = `FINDINGS\n${line}`;
    expect(inner(text)).toBe(`<strong>FINDINGS:</strong><br><br>${h}`);
    expect(plain(text)).toBe(`FINDINGS:\n\n${p}`);
  });

  it.each([
    ['mixed case beyond the known names', 'Liver and spleen'],
    ['longer than 40 characters', 'A'.repeat(41)],
    ['signs outside the header set', 'LIVER: 2 CM * 3 CM'],
    ['a lone colon', ':'],
  ])('not a header: %s', (_name, line) => {
    // A body line: straight under the header, in its own case, no colon added.
    expect(plain(`FINDINGS\n${line}`)).toBe(`FINDINGS:\n${line}`);
  });

  it('bolds a short capitalised label and the "**" pairs, and keeps the plain text unmarked', () => {
    const text = 'FINDINGS\nLiver: measures **15 cm** in span\n**Spleen:** normal\nthe kidneys: normal';
    expect(inner(text)).toBe(
      '<strong>FINDINGS:</strong><br><strong>Liver:</strong> measures <strong>15 cm</strong> in span<br><br>' +
        '<strong>Spleen:</strong> normal<br><br>the kidneys: normal',
    );
    expect(plain(text)).toBe('FINDINGS:\nLiver: measures 15 cm in span\n\nSpleen: normal\n\nthe kidneys: normal');
  });

  it('drops bullets and ends sentences inside IMPRESSION only', () => {
    const text = 'FINDINGS\n  • Small cyst\nIMPRESSION\n  • Simple renal cyst  \nNo follow-up needed!\nADVICE\n- Review';
    expect(plain(text)).toBe(
      'FINDINGS:\nSmall cyst\n\nIMPRESSION:\nSimple renal cyst.\n\nNo follow-up needed!\n\nADVICE:\nReview',
    );
  });

  it('escapes report text everywhere it lands', () => {
    const text = '<b>T</b> & co\nFINDINGS\n<script>alert(1)</script>\nA | <img src=x onerror=y> | c\n1 | 2 | 3';
    const h = html(text);
    expect(h).not.toMatch(/<(script|img|b>)/);
    expect(h).toContain('<strong style="font-size:14pt;">&lt;b&gt;T&lt;/b&gt; &amp; co</strong>');
    expect(h).toContain('&lt;script&gt;alert(1)&lt;/script&gt;');
    expect(h).toContain('<th><strong>&lt;img src=x onerror=y&gt;</strong></th>');
    expect(plain(text)).toContain('<script>alert(1)</script>');
  });

  it('copies pipe tables as real tables without their separator rows', () => {
    const text = 'FINDINGS\n| Site | Size |\n|:---|---:|\n| Liver | **2 cm** |\nAfter the table.';
    expect(inner(text)).toBe(
      `<strong>FINDINGS:</strong><br>${TABLE}<tr><th><strong>Site</strong></th><th><strong>Size</strong></th></tr>` +
        '<tr><td>Liver</td><td><strong>2 cm</strong></td></tr></table><br>After the table.',
    );
    expect(plain(text)).toBe('FINDINGS:\nSite    Size\nLiver    2 cm\nAfter the table.');
  });

  it('needs three parts per line for a table: a single "|" is an ordinary line', () => {
    const text = 'FINDINGS\nLiver | normal\nSpleen | normal';
    expect(html(text)).not.toContain('<table');
    expect(plain(text)).toBe('FINDINGS:\nLiver | normal\n\nSpleen | normal');
  });

  it('takes a lone pipe row as a body line', () => {
    expect(html('FINDINGS\n| a | b |\nplain line')).not.toContain('<table');
  });

  it('keeps the title to the first line before any header', () => {
    const text = 'FINDINGS\nFirst line';
    expect(html(text)).not.toContain('font-size:14pt');
    expect(plain('Title\nsecond\nFINDINGS')).toBe('Title\nsecond\n\nFINDINGS:');
  });
});
