import { describe, expect, it } from 'vitest';
import { markupToText } from './markupToText';
import { renderReportHtml } from '../text/renderReportHtml';

const toText = (html: string) => {
  const div = document.createElement('div');
  div.innerHTML = html;
  return markupToText(div);
};

describe('markupToText', () => {
  it.each([
    ['blocks become lines', '<div>A</div><div>B</div>', 'A\nB'],
    ['a block holding only a line break is an empty line', '<div>A</div><div><br></div><div>B</div>', 'A\n\nB'],
    ['a trailing line break inside a block adds nothing', '<div>A<br></div><div>B</div>', 'A\nB'],
    ['line breaks inside a block', 'A<br>B<br><br>C', 'A\nB\n\nC'],
    ['bold in both spellings', '<div><strong>Liver:</strong> normal <b>size</b></div>', '**Liver:** normal **size**'],
    ['entities decoded, non-breaking space read as a space', '<div>a&nbsp;&amp;&nbsp;&lt;b&gt; &quot;x&quot; &#39;y&#39;</div>', 'a & <b> "x" \'y\''],
    ['table rows and cells', '<div>T</div><table><thead><tr><th>Site</th><th>Finding</th></tr></thead><tbody><tr><td>L</td><td>cyst</td></tr></tbody></table><div>E</div>', 'T\nSite | Finding\nL | cyst\nE'],
    ['other tags dropped', '<div><span class="x">a<em>b</em></span></div>', 'ab'],
    ['the skeleton block is not text', '<div>A</div><div class="section-skeleton" contenteditable="false"><div>IMPRESSION</div></div>', 'A'],
  ])('%s', (_name, html, text) => {
    expect(toText(html)).toBe(text);
  });

  it('renders and reads back a report without losing blank lines or table rows', () => {
    const text = 'CT BRAIN\n\nFINDINGS:\nNormal **ventricles**\n\nSite | Finding\nLiver | cyst\n\nIMPRESSION:\nNo acute abnormality.';
    expect(toText(renderReportHtml(text))).toBe(text);
  });
});
