// Report text as the report editor holds it: the rich-text value read from the stored text a line
// per element (header lines become headings, a wrapping fence goes), the value written back line
// for line, and the preview markup of a streaming or surgical run. Report text is always escaped;
// the only live markup in a preview is the blocks and `strong` elements added here.
import { marked, type Token, type Tokens } from 'marked';
import { isSectionHeader } from '../../core/sections';

export type ReportBlockType = 'p' | 'h1' | 'h2' | 'h3' | 'h4' | 'h5' | 'h6' | 'blockquote' | 'code' | 'hr' | 'li' | 'ul' | 'ol';

export interface ReportLeaf {
  text: string;
  bold?: boolean;
  italic?: boolean;
  code?: boolean;
  underline?: boolean;
}

export interface ReportElement {
  type: ReportBlockType;
  children: Array<ReportElement | ReportLeaf>;
}

export type EditorValue = ReportElement[];

type Marks = Omit<ReportLeaf, 'text'>;

export const emptyEditorValue = (): EditorValue => [{ type: 'p', children: [{ text: '' }] }];

const stripTags = (html: string) => html.replace(/<[^>]*>/g, '');
const WHOLE_ELEMENT = /^<([a-z][a-z0-9]*)\b[^>]*>([\s\S]*)<\/\1\s*>$/i;
const OPEN_TAG = /^<([a-z][a-z0-9]*)\b[^>]*>$/i;
const CLOSE_TAG = /^<\/([a-z][a-z0-9]*)\s*>$/i;
const TAG_MARK: Record<string, keyof Marks> = { u: 'underline', em: 'italic', i: 'italic', strong: 'bold', b: 'bold' };
// An opening fence with or without a language word ("```markdown"), the text, a closing fence.
const FENCED = /^```[\w-]*[ \t]*\n([\s\S]*?)\n?```$/;
const MARKDOWN_HEADING = /^(#{1,6}) (.*)$/;

/** The stored text as the editor reads it: without a wrapping fence, literal "\n" as line breaks. */
export function prepareReportText(text: string): string {
  let t = text.replace(/\r\n?/g, '\n').trim();
  const fenced = FENCED.exec(t);
  if (fenced) t = fenced[1].trim();
  else if (t.length >= 6 && t.startsWith('```') && t.endsWith('```')) t = t.slice(3, -3).trim();
  return t.replace(/\\n/g, '\n');
}

/**
 * One line's inline markdown as leaves. Only marks the editor can show become marks; every other
 * token keeps its own characters, so that writing the line back gives the line again.
 */
function inlineLeaves(tokens: Token[] | undefined, marks: Marks): ReportLeaf[] {
  const out: ReportLeaf[] = [];
  let open: Marks = { ...marks };
  const tagStack: Array<keyof Marks> = [];
  for (const tok of tokens ?? []) {
    switch (tok.type) {
      case 'text':
        out.push({ text: tok.raw, ...open });
        break;
      case 'strong':
        out.push(...inlineLeaves((tok as Tokens.Strong).tokens, { ...open, bold: true }));
        break;
      case 'em':
        out.push(...inlineLeaves((tok as Tokens.Em).tokens, { ...open, italic: true }));
        break;
      case 'codespan':
        out.push({ text: (tok as Tokens.Codespan).text, ...open, code: true });
        break;
      case 'html': {
        const raw = tok.raw.trim();
        const whole = WHOLE_ELEMENT.exec(raw);
        const opening = OPEN_TAG.exec(raw);
        const closing = CLOSE_TAG.exec(raw);
        if (whole) {
          const inner = stripTags(whole[2]);
          const mark = TAG_MARK[whole[1].toLowerCase()];
          if (inner !== '') out.push({ text: inner, ...open, ...(mark ? { [mark]: true } : {}) });
        } else if (opening && TAG_MARK[opening[1].toLowerCase()]) {
          // The lexer gives "<u>" and "</u>" as tokens of their own: the mark spans the text between.
          const mark = TAG_MARK[opening[1].toLowerCase()];
          tagStack.push(mark);
          open = { ...open, [mark]: true };
        } else if (closing && TAG_MARK[closing[1].toLowerCase()]) {
          const mark = TAG_MARK[closing[1].toLowerCase()];
          const at = tagStack.lastIndexOf(mark);
          if (at >= 0) {
            tagStack.splice(at, 1);
            if (!tagStack.includes(mark) && !marks[mark]) {
              open = { ...open };
              delete open[mark];
            }
          }
        } else {
          const t = stripTags(tok.raw);
          if (t !== '') out.push({ text: t, ...open });
        }
        break;
      }
      default:
        out.push({ text: tok.raw, ...open });
    }
  }
  return out;
}

const withLeaf = (children: ReportLeaf[]): ReportLeaf[] => (children.length > 0 ? children : [{ text: '' }]);

function lineLeaves(line: string): ReportLeaf[] {
  if (line === '') return [{ text: '' }];
  try {
    return withLeaf(inlineLeaves(marked.Lexer.lexInline(line), {}));
  } catch (err) {
    console.error('Error parsing markdown:', err);
    return [{ text: line }];
  }
}

/**
 * The stored report text as the editor's value: one element per line, so that the text written
 * back keeps the report's own line breaks, indentation, list markers and numbers. Header lines
 * and "#" headings become headings; inline bold, italic, code and underline become marks.
 */
export function textToEditorValue(text: string): EditorValue {
  if (!text || text.trim() === '') return emptyEditorValue();
  return prepareReportText(text)
    .split('\n')
    .map((line): ReportElement => {
      if (isSectionHeader(line)) return { type: 'h2', children: lineLeaves(line) };
      const heading = MARKDOWN_HEADING.exec(line);
      if (heading) return { type: `h${heading[1].length}` as ReportBlockType, children: lineLeaves(heading[2]) };
      return { type: 'p', children: lineLeaves(line) };
    });
}

const isLeaf = (node: ReportElement | ReportLeaf): node is ReportLeaf => 'text' in node;

function leafText(leaf: ReportLeaf): string {
  let t = leaf.text;
  if (t === '') return t;
  if (leaf.bold) t = `**${t}**`;
  if (leaf.italic) t = `*${t}*`;
  if (leaf.code) t = `\`${t}\``;
  if (leaf.underline) t = `<u>${t}</u>`;
  return t;
}

/** One element as the lines it stands for (without a line break after the last). */
function elementText(node: ReportElement | ReportLeaf): string {
  if (isLeaf(node)) return leafText(node);
  if (!Array.isArray(node.children)) throw new Error('element without children');
  const heading = /^h([1-6])$/.exec(node.type);
  if (node.type === 'ul' || node.type === 'ol' || (node.type === 'blockquote' && node.children.some((c) => !isLeaf(c))))
    return blockLines(node.children as ReportElement[], node.type === 'blockquote' ? '> ' : '');
  const content = node.children.map(elementText).join('');
  // A header line was made a heading on reading; it goes back as the bare line, so stored reports
  // keep the header lines every other reader of them knows.
  if (heading) return isSectionHeader(content) ? content : `${'#'.repeat(Number(heading[1]))} ${content}`;
  switch (node.type) {
    case 'blockquote':
      return content
        .split('\n')
        .map((l) => `> ${l}`)
        .join('\n');
    case 'code':
      return `\`\`\`\n${content}\n\`\`\``;
    case 'hr':
      return '---';
    default:
      return content;
  }
}

function blockLines(nodes: Array<ReportElement | ReportLeaf>, prefix: string): string {
  return nodes
    .map(elementText)
    .join('\n')
    .split('\n')
    .map((l) => prefix + l)
    .join('\n');
}

/** The plain text of a node: its leaves' texts, without marks. */
export function plainText(node: ReportElement | ReportLeaf): string {
  if (isLeaf(node)) return node.text;
  return (node.children ?? []).map(plainText).join('');
}

/** The editor's value as report text (markdown): a line per element, blank lines at both ends dropped. */
export function editorValueToText(value: EditorValue): string {
  try {
    return blockLines(value, '')
      .replace(/^(?:[ \t]*\n)+/, '')
      .trimEnd();
  } catch (err) {
    console.warn('Failed to serialize to markdown, falling back to plain text:', err);
    return value.map(plainText).join('\n\n');
  }
}

/** Words of a text: parts between runs of white space, empty parts not counted. */
export const countWords = (text: string): number => text.split(/\s+/).filter((w) => w !== '').length;

export interface ValueReading {
  text: string;
  words: number;
}

/**
 * `editorValueToText` and the words of its text, for a value read again and again as it is edited.
 * Elements are never changed in place, so one that is the same object as last time is taken from
 * then: a keystroke costs the element it changed. The elements' lines are joined by line breaks,
 * so the words of the whole are those of the elements added up.
 */
export function createValueReader(): (value: EditorValue) => ValueReading {
  const seen = new WeakMap<ReportElement, ValueReading>();
  return (value) => {
    const parts: string[] = [];
    let words = 0;
    try {
      for (const el of value) {
        let r = seen.get(el);
        if (!r) {
          const text = elementText(el);
          r = { text, words: countWords(text) };
          seen.set(el, r);
        }
        parts.push(r.text);
        words += r.words;
      }
    } catch {
      const text = editorValueToText(value);
      return { text, words: countWords(text) };
    }
    return { text: parts.join('\n').replace(/^(?:[ \t]*\n)+/, '').trimEnd(), words };
  };
}

const escapeHtml = (text: string) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
const lineHtml = (text: string) => escapeHtml(text).replace(/\*\*(.+?)\*\*/g, '<strong>$1</strong>');
const nameKey = (name: string) => name.trim().replace(/:$/, '').toUpperCase();

/** One line of a preview: its div's class and its escaped markup. */
export interface PreviewLine {
  className: string;
  html: string;
}

export function previewLines(
  text: string,
  regeneratingSections: Iterable<string> = [],
  changedLines: Iterable<string> = [],
  removedLines: Iterable<string> = [],
): PreviewLine[] {
  if (!text) return [];
  const regenerating = new Set([...regeneratingSections].map(nameKey));
  const changed = new Set(changedLines);
  const removed = new Set(removedLines);
  return text.split('\n').map((line) => {
    const trimmed = line.trim();
    if (isSectionHeader(line)) {
      const className = regenerating.has(nameKey(trimmed)) ? 'report-section-header regenerating-section-header' : 'report-section-header';
      return { className, html: lineHtml(trimmed) };
    }
    if (trimmed === '') return { className: '', html: '<br>' };
    if (removed.has(trimmed)) return { className: 'removed-line', html: lineHtml(line) };
    return { className: changed.has(trimmed) ? ' changed-line' : '', html: lineHtml(line) };
  });
}

/** A streaming or surgical preview: one div per line, headers, changed and removed lines marked. */
export function renderReportPreviewHtml(
  text: string,
  regeneratingSections: Iterable<string> = [],
  changedLines: Iterable<string> = [],
  removedLines: Iterable<string> = [],
): string {
  return previewLines(text, regeneratingSections, changedLines, removedLines)
    .map(({ className, html }) => (className === '' && html === '<br>' ? '<div><br></div>' : `<div class="${className}">${html}</div>`))
    .join('');
}

// A blank line, then DIAGNOSTIC, an optional "_", TAGS, then ":" or white space.
const TAGS_BLOCK = /\n[ \t]*\n[ \t]*DIAGNOSTIC_?TAGS[:\s]/i;

/** The streamed text without the diagnostic-tags block the pipeline writes at its end. */
export function cutDiagnosticTags(text: string): string {
  const m = TAGS_BLOCK.exec(text);
  return m ? text.slice(0, m.index) : text;
}
