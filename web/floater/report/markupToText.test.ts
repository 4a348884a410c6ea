import { describe, expect, it } from 'vitest';
import { createMarkupReader, markupToText } from './markupToText';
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

const REPORT =
  'CT BRAIN\n\nFINDINGS:\nNormal **ventricles** and **sulci**\nLiver: **cyst** 2 mm\n\nSite | Finding\nLiver | cyst\nKidney | **stone**\n\nIMPRESSION:\nNo acute abnormality.';

/** The caret offset by its definition: the shown characters of a copy of everything before it. */
function copiedOffset(root: Element, node: Node, offset: number): number {
  const range = document.createRange();
  range.setStart(root, 0);
  range.setEnd(node, offset);
  const box = document.createElement('div');
  box.appendChild(range.cloneContents());
  const text = markupToText(box, { plain: true });
  const atBlockStart = offset === 0 && node !== root && node.nodeType === 1 && ['DIV', 'TABLE', 'THEAD', 'TBODY', 'TR'].includes((node as Element).tagName);
  return text.length + (atBlockStart && text !== '' ? 1 : 0);
}

function boundaryPoints(root: Node): Array<[Node, number]> {
  const points: Array<[Node, number]> = [];
  const visit = (n: Node) => {
    const size = n.nodeType === 3 ? (n as Text).length : n.childNodes.length;
    for (let i = 0; i <= size; i += 1) points.push([n, i]);
    n.childNodes.forEach(visit);
  };
  visit(root);
  return points;
}

const editorWith = (text: string) => {
  const el = document.createElement('div');
  el.innerHTML = renderReportHtml(text);
  document.body.appendChild(el);
  return el;
};

describe('createMarkupReader', () => {
  it('counts the caret at every point of a report as a copy of what precedes it would', () => {
    const el = editorWith(REPORT);
    const reader = createMarkupReader(el);
    for (const [node, offset] of boundaryPoints(el)) expect([node.nodeName, offset, reader.caretOffset(node, offset)]).toEqual([node.nodeName, offset, copiedOffset(el, node, offset)]);
    expect(reader.caretOffset(document.body, 0)).toBe(0);
    expect(reader.caretOffset(el.firstChild as Node, 99)).toBe(0);
    reader.disconnect();
    el.remove();
  });

  it.each<[string, (el: HTMLElement) => void]>([
    ['typing into a line', (el) => ((el.children[2].firstChild as Text).data += 'x')],
    ['typing into a bold word', (el) => (el.querySelector('strong')!.firstChild as Text).appendData(' big')],
    ['typing into a table cell', (el) => (el.querySelector('td')!.firstChild as Text).insertData(0, 'Left ')],
    ['a line split in two', (el) => {
      const line = el.children[2];
      const rest = document.createElement('div');
      rest.append(...Array.from(line.childNodes).slice(1));
      line.after(rest);
    }],
    ['two lines merged', (el) => {
      const [a, b] = [el.children[2], el.children[3]];
      a.append(...Array.from(b.childNodes));
      b.remove();
    }],
    ['a blank line typed into', (el) => el.querySelector('.report-blank-line')!.replaceChildren('new words')],
    ['a line break typed inside a line', (el) => el.children[2].firstChild!.after(document.createElement('br'), 'next')],
    ['a node taken out, changed and put back elsewhere', (el) => {
      const line = el.children[2];
      line.remove();
      (line.firstChild as Text).data = 'Moved';
      el.children[0].appendChild(line);
    }],
    ['everything replaced', (el) => (el.innerHTML = '<div>Only</div>')],
    ['text at the top level beside the blocks', (el) => el.insertBefore(document.createTextNode('loose'), el.children[1])],
  ])('reads the text again after %s, caret offsets included', async (_name, change) => {
    const el = editorWith(REPORT);
    const reader = createMarkupReader(el);
    expect(reader.text()).toBe(markupToText(el));
    change(el);
    expect(reader.text()).toBe(markupToText(el));
    for (const [node, offset] of boundaryPoints(el)) expect(reader.caretOffset(node, offset)).toBe(copiedOffset(el, node, offset));
    // The same again once the observer has been told (it must not forget too little later either).
    await Promise.resolve();
    (el.lastElementChild!.firstChild as Text).appendData('!');
    expect(reader.text()).toBe(markupToText(el));
    reader.disconnect();
    el.remove();
  });

  it('puts the caret where it counts it, or on the next text when the offset falls between texts', () => {
    const el = editorWith(REPORT);
    const reader = createMarkupReader(el);
    const plain = markupToText(el, { plain: true });
    for (let at = 0; at <= plain.length + 2; at += 1) {
      reader.placeCaretAt(at);
      const r = document.getSelection()!.getRangeAt(0);
      const back = reader.caretOffset(r.startContainer, r.startOffset);
      if (at > plain.length) expect(back).toBe(plain.length);
      else if (/\w/.test(plain[at - 1] ?? '')) expect(back).toBe(at);
      else expect([at, plain.slice(at, back)]).toEqual([at, expect.stringMatching(/^[\s|]*$/)]);
    }
    reader.disconnect();
    el.remove();
  });
});
