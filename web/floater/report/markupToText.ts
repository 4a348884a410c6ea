// The editor's markup back to report text: one line per block, "**" around bold, table rows as
// cells joined by " | ". Works on the element tree, so entities come back decoded.
//
// A long report has thousands of blocks, and the editor needs the text on every input and the
// caret's offset on every key release. `createMarkupReader` keeps what each top-level child of
// the editor contributes and forgets it when a mutation touches that child, so a keystroke walks
// only the edited block; the caret is counted over those contributions, without cloning.

const BLOCKS = new Set(['DIV', 'P', 'LI', 'UL', 'OL', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'SECTION', 'ARTICLE', 'BLOCKQUOTE', 'PRE', 'TABLE', 'THEAD', 'TBODY', 'TFOOT', 'TR']);

export interface MarkupToTextOptions {
  /** Leave out the "**" markers (counting characters as the editor shows them). */
  plain?: boolean;
}

/** A point the walk stops at, as a range end: text up to `offset`, or the first `offset` children. */
interface Stop {
  node: Node;
  offset: number;
}

/**
 * What a stretch of markup does to the lines: `head` goes onto the line already open, the first
 * boundary ("br" keeps even an empty line, "end" only an open one) closes it, `lines` are whole
 * lines after it, and `tail` is left open. Without a boundary only `head` applies; null means
 * nothing was added at all (an empty addition still opens a line).
 */
interface Piece {
  head: string | null;
  first: 'br' | 'end' | null;
  lines: string[];
  tail: string | null;
}

class Lines {
  head: string | null = null;
  first: 'br' | 'end' | null = null;
  lines: string[] = [];
  cur: string | null = null;

  add(text: string) {
    if (this.first === null) this.head = (this.head ?? '') + text;
    else this.cur = (this.cur ?? '') + text;
  }

  br() {
    if (this.first === null) this.first = 'br';
    else this.lines.push(this.cur ?? '');
    this.cur = null;
  }

  end() {
    if (this.first === null) this.first = 'end';
    else if (this.cur !== null) this.lines.push(this.cur);
    this.cur = null;
  }

  piece(): Piece {
    return { head: this.head, first: this.first, lines: this.lines, tail: this.cur };
  }
}

/** Lines so far, with the open one; pieces apply in document order. Counting only, unless kept. */
class Sofar {
  lines: string[] | null;
  count = 0;
  chars = 0;
  cur: string | null = null;

  constructor(keep: boolean) {
    this.lines = keep ? [] : null;
  }

  private push(line: string) {
    this.lines?.push(line);
    this.count += 1;
    this.chars += line.length;
  }

  /** Applies `p`; answers where its own whole lines begin. */
  apply(p: Piece): number {
    if (p.head !== null) this.cur = (this.cur ?? '') + p.head;
    if (p.first === null) return -1;
    if (p.first === 'br') this.push(this.cur ?? '');
    else if (this.cur !== null) this.push(this.cur);
    const at = this.count;
    for (const line of p.lines) this.push(line);
    this.cur = p.tail;
    return at;
  }

  copy(): Sofar {
    const c = new Sofar(false);
    c.count = this.count;
    c.chars = this.chars;
    c.cur = this.cur;
    return c;
  }

  /** Characters of the finished text (the open line closed). */
  length(): number {
    const count = this.count + (this.cur !== null ? 1 : 0);
    const chars = this.chars + (this.cur?.length ?? 0);
    return count > 0 ? chars + count - 1 : 0;
  }

  /** The text, the open line closed (and kept with the others). */
  finish(): string {
    if (this.cur !== null) this.push(this.cur);
    this.cur = null;
    return (this.lines ?? []).join('\n').replace(/\u00a0/g, ' ');
  }
}

/** A block's part: it closes the line before it and leaves none open, whatever it holds. */
const isBlockShaped = (p: Piece) => p.head === null && p.first === 'end' && p.tail === null;

const isBold = (tag: string) => tag === 'STRONG' || tag === 'B';

/** The text of a table cell: everything on one line, a line break read as a space. */
function inline(node: Node, plain: boolean, stop: Stop | null): string {
  let out = '';
  const children = node.childNodes;
  const count = stop?.node === node ? stop.offset : children.length;
  for (let i = 0; i < count; i += 1) {
    const child = children[i];
    const inside = stop !== null && (child === stop.node || child.contains(stop.node));
    if (child.nodeType === 3) out += inside && child === stop?.node ? (child.nodeValue ?? '').slice(0, stop.offset) : (child.nodeValue ?? '');
    else if (child.nodeType === 1) {
      const el = child as Element;
      const inner = inline(el, plain, inside ? stop : null);
      out += !plain && isBold(el.tagName) ? `**${inner}**` : el.tagName === 'BR' ? ' ' : inner;
    }
    if (inside) break;
  }
  return out;
}

/**
 * Walks the children of `node` into `out`. With `stop`, reads only what lies before it, as the
 * copy of a range from the start to that point would hold (the elements around it included).
 */
function walk(node: Node, out: Lines, plain: boolean, stop: Stop | null) {
  const children = node.childNodes;
  const count = stop?.node === node ? stop.offset : children.length;
  for (let i = 0; i < count; i += 1) {
    const child = children[i];
    const inside = stop !== null && stop.node !== node && (child === stop.node || child.contains(stop.node));
    walkOne(child, out, plain, inside ? stop : null);
    if (inside) break;
  }
}

function walkOne(child: Node, out: Lines, plain: boolean, stop: Stop | null) {
  if (child.nodeType === 3) {
    const value = child.nodeValue ?? '';
    out.add(stop?.node === child ? value.slice(0, stop.offset) : value);
    return;
  }
  if (child.nodeType !== 1) return;
  const el = child as Element;
  if (el.classList.contains('section-skeleton')) return;
  const tag = el.tagName;
  if (tag === 'BR') {
    out.br();
  } else if (isBold(tag)) {
    if (!plain) out.add('**');
    walk(el, out, plain, stop);
    if (!plain) out.add('**');
  } else if (tag === 'TR') {
    out.end();
    const cells: string[] = [];
    const kids = el.childNodes;
    const count = stop?.node === el ? stop.offset : kids.length;
    for (let i = 0; i < count; i += 1) {
      const c = kids[i];
      const inside = stop !== null && stop.node !== el && (c === stop.node || c.contains(stop.node));
      if (c.nodeType === 1 && ((c as Element).tagName === 'TD' || (c as Element).tagName === 'TH')) cells.push(inline(c, plain, inside ? stop : null).trim());
      if (inside) break;
    }
    out.add(cells.join(' | '));
    out.br();
  } else if (BLOCKS.has(tag)) {
    out.end();
    walk(el, out, plain, stop);
    out.end();
  } else {
    walk(el, out, plain, stop);
  }
}

function pieceOf(child: Node, plain: boolean, stop: Stop | null = null): Piece {
  const out = new Lines();
  walkOne(child, out, plain, stop);
  return out.piece();
}

export function markupToText(root: Node, options: MarkupToTextOptions = {}): string {
  const text = new Sofar(true);
  root.childNodes.forEach((child) => text.apply(pieceOf(child, options.plain === true)));
  return text.finish();
}

interface Cached {
  bold?: Piece;
  plain?: Piece;
}

export interface MarkupReader {
  /** The report text of the element's markup now (as `markupToText`). */
  text(): string;
  /** Characters from the start to a point inside the element, as the editor shows them. */
  caretOffset(node: Node, offset: number): number;
  /** Puts the selection at `offset` characters (as `caretOffset` counts them). */
  placeCaretAt(offset: number): void;
  disconnect(): void;
}

/** Reads `root`'s markup, keeping each top-level child's part until a mutation touches it. */
export function createMarkupReader(root: Element): MarkupReader {
  let cache = new WeakMap<Node, Cached>();
  // The text as last read, as lines, with where each block's own lines sit in it; a keystroke
  // inside one block that keeps its line count replaces those lines and nothing else.
  let composed: { lines: string[]; blocks: Map<Node, { at: number; piece: Piece }> } | null = null;
  const changed = new Set<Node>();
  const forget = (records: MutationRecord[]) => {
    for (const r of records) {
      if (r.target === root) {
        // Children added or removed are parts of their own; anything else on the root starts over.
        if (r.type !== 'childList') cache = new WeakMap();
        composed = null;
        continue;
      }
      // The top-level child around the change, or the top of a subtree taken out meanwhile
      // (it may come back).
      let top: Node = r.target;
      for (let n = top.parentNode; n && n !== root; n = n.parentNode) top = n;
      cache.delete(top);
      changed.add(top);
    }
  };
  const observer = typeof MutationObserver === 'undefined' ? null : new MutationObserver(forget);
  observer?.observe(root, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ['class'] });
  const settle = () => {
    if (observer) forget(observer.takeRecords());
    else cache = new WeakMap();
  };

  const piece = (child: Node, plain: boolean): Piece => {
    let entry = cache.get(child);
    if (!entry) cache.set(child, (entry = {}));
    const key = plain ? 'plain' : 'bold';
    return (entry[key] ??= pieceOf(child, plain));
  };

  /** The text up to `stop`, parts before the child holding it taken as they were kept. */
  const before = (stop: Stop, into: Sofar = new Sofar(false), from = 0): Sofar => {
    const children = root.childNodes;
    const count = stop.node === root ? stop.offset : children.length;
    let top: Node | null = null;
    if (stop.node !== root) for (top = stop.node; top.parentNode !== root; top = top.parentNode as Node);
    for (let i = from; i < count; i += 1) {
      const child = children[i];
      if (child === top) {
        into.apply(pieceOf(child, true, stop));
        break;
      }
      into.apply(piece(child, true));
    }
    return into;
  };

  const offsetOf = (node: Node, offset: number, prefix?: (top: Node) => { text: Sofar; next: number }): number => {
    if (node !== root && !root.contains(node)) return 0;
    if (node.nodeType === 3 ? offset > (node as Text).length : offset > node.childNodes.length) return 0;
    let text: Sofar;
    if (prefix && node !== root) {
      let top: Node = node;
      while (top.parentNode !== root) top = top.parentNode as Node;
      const start = prefix(top);
      text = before({ node, offset }, start.text.copy(), start.next);
    } else {
      text = before({ node, offset });
    }
    const length = text.length();
    // A caret at the start of a new line stands after the line break before it.
    const endsAtBlockStart = offset === 0 && node !== root && node.nodeType === 1 && BLOCKS.has((node as Element).tagName);
    return length + (endsAtBlockStart && length > 0 ? 1 : 0);
  };

  return {
    text() {
      settle();
      const dirty = [...changed];
      changed.clear();
      if (composed !== null) {
        const { lines, blocks } = composed;
        const fits = dirty.every((n) => {
          const was = blocks.get(n);
          if (!was || n.parentNode !== root) return false;
          const now = piece(n, false);
          return isBlockShaped(now) && now.lines.length === was.piece.lines.length;
        });
        if (fits) {
          for (const n of dirty) {
            const was = blocks.get(n) as { at: number; piece: Piece };
            const now = piece(n, false);
            for (let i = 0; i < now.lines.length; i += 1) lines[was.at + i] = now.lines[i];
            was.piece = now;
          }
          return lines.join('\n').replace(/\u00a0/g, ' ');
        }
      }
      const text = new Sofar(true);
      const blocks = new Map<Node, { at: number; piece: Piece }>();
      root.childNodes.forEach((child) => {
        const p = piece(child, false);
        const at = text.apply(p);
        if (isBlockShaped(p)) blocks.set(child, { at, piece: p });
      });
      const result = text.finish();
      composed = { lines: text.lines ?? [], blocks };
      return result;
    },

    caretOffset(node, offset) {
      settle();
      return offsetOf(node, offset);
    },

    placeCaretAt(offset) {
      settle();
      const doc = root.ownerDocument;
      const sel = doc.getSelection();
      if (!sel) return;
      // The parts before each top-level child, grown as the walk moves on through them.
      const prefix = { text: new Sofar(false), next: 0 };
      const upTo = (top: Node) => {
        const children = root.childNodes;
        while (prefix.next < children.length && children[prefix.next] !== top) prefix.text.apply(piece(children[prefix.next++], true));
        return prefix;
      };
      const walker = doc.createTreeWalker(root, NodeFilter.SHOW_TEXT);
      let target: { node: Node; at: number } | null = null;
      for (let n = walker.nextNode(); n; n = walker.nextNode()) {
        const length = (n as Text).length;
        const end = offsetOf(n, length, upTo);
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
    },

    disconnect() {
      observer?.disconnect();
    },
  };
}

/** Characters from the start of `root` to a point inside it, as the editor shows them. */
export function caretOffset(root: Element, node: Node, offset: number): number {
  const reader = createMarkupReader(root);
  try {
    return reader.caretOffset(node, offset);
  } finally {
    reader.disconnect();
  }
}

/** Puts the selection at `offset` characters (as `caretOffset` counts them) into `root`. */
export function placeCaretAt(root: Element, offset: number): void {
  const reader = createMarkupReader(root);
  try {
    reader.placeCaretAt(offset);
  } finally {
    reader.disconnect();
  }
}
