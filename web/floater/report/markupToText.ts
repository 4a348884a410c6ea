// The editor's markup back to report text: one line per block, "**" around bold, table rows as
// cells joined by " | ". Works on the element tree, so entities come back decoded.

const BLOCKS = new Set(['DIV', 'P', 'LI', 'UL', 'OL', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'SECTION', 'ARTICLE', 'BLOCKQUOTE', 'PRE', 'TABLE', 'THEAD', 'TBODY', 'TFOOT', 'TR']);

export interface MarkupToTextOptions {
  /** Leave out the "**" markers (counting characters as the editor shows them). */
  plain?: boolean;
}

export function markupToText(root: Node, options: MarkupToTextOptions = {}): string {
  const lines: string[] = [];
  let cur: string | null = null;
  const endLine = () => {
    if (cur !== null) lines.push(cur);
    cur = null;
  };
  const add = (text: string) => {
    cur = (cur ?? '') + text;
  };

  function inline(node: Node): string {
    let out = '';
    node.childNodes.forEach((child) => {
      if (child.nodeType === 3) out += child.nodeValue ?? '';
      else if (child.nodeType === 1) {
        const el = child as Element;
        const inner = inline(el);
        out += !options.plain && (el.tagName === 'STRONG' || el.tagName === 'B') ? `**${inner}**` : el.tagName === 'BR' ? ' ' : inner;
      }
    });
    return out;
  }

  function walk(node: Node) {
    node.childNodes.forEach((child) => {
      if (child.nodeType === 3) {
        add(child.nodeValue ?? '');
        return;
      }
      if (child.nodeType !== 1) return;
      const el = child as Element;
      if (el.classList.contains('section-skeleton')) return;
      const tag = el.tagName;
      if (tag === 'BR') {
        lines.push(cur ?? '');
        cur = null;
      } else if (tag === 'STRONG' || tag === 'B') {
        if (!options.plain) add('**');
        walk(el);
        if (!options.plain) add('**');
      } else if (tag === 'TR') {
        endLine();
        const cells = Array.from(el.children).filter((c) => c.tagName === 'TD' || c.tagName === 'TH');
        lines.push(cells.map((c) => inline(c).trim()).join(' | '));
      } else if (BLOCKS.has(tag)) {
        endLine();
        walk(el);
        endLine();
      } else {
        walk(el);
      }
    });
  }

  walk(root);
  endLine();
  return lines.join('\n').replace(/\u00a0/g, ' ');
}

/** Characters from the start of `root` to a point inside it, as the editor shows them. */
export function caretOffset(root: Element, node: Node, offset: number): number {
  const doc = root.ownerDocument;
  const range = doc.createRange();
  range.setStart(root, 0);
  try {
    range.setEnd(node, offset);
  } catch {
    return 0;
  }
  const box = doc.createElement('div');
  box.appendChild(range.cloneContents());
  const text = markupToText(box, { plain: true });
  // A caret at the start of a new line stands after the line break before it.
  const endsAtBlockStart = offset === 0 && node !== root && node.nodeType === 1 && BLOCKS.has((node as Element).tagName);
  return text.length + (endsAtBlockStart && text !== '' ? 1 : 0);
}

/** Puts the selection at `offset` characters (as `caretOffset` counts them) into `root`. */
export function placeCaretAt(root: Element, offset: number): void {
  const doc = root.ownerDocument;
  const sel = doc.getSelection();
  if (!sel) return;
  const walker = doc.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  let target: { node: Node; at: number } | null = null;
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const length = (n as Text).length;
    const end = caretOffset(root, n, length);
    if (end >= offset) {
      const start = end - length;
      target = { node: n, at: Math.max(0, Math.min(length, offset - start)) };
      break;
    }
    target = { node: n, at: length };
  }
  const range = doc.createRange();
  if (target) range.setStart(target.node, target.at);
  else range.setStart(root, root.childNodes.length);
  range.collapse(true);
  sel.removeAllRanges();
  sel.addRange(range);
}
