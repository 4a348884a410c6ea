// Report text as the report editor holds it: the rich-text value read from the stored text (header
// lines become headings, list markers and fences go), the value written back as markdown, and the
// preview markup of a streaming or surgical run. Report text is always escaped; the only live
// markup in a preview is the blocks and `strong` elements added here.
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

const LIST_ITEM = /^(?:[-*•]|\d+\.)\s+(\S.*)$/;
const stripTags = (html: string) => html.replace(/<[^>]*>/g, '');
const WHOLE_ELEMENT = /^<([a-z][a-z0-9]*)\b[^>]*>([\s\S]*)<\/\1\s*>$/i;
const TAG_MARK: Record<string, keyof Marks> = { u: 'underline', em: 'italic', i: 'italic', strong: 'bold', b: 'bold' };

/** The stored text as the editor reads it, before markdown: fence, literal "\n", markers, headers. */
export function prepareReportText(text: string): string {
  let t = text.trim();
  if (t.length >= 6 && t.startsWith('```') && t.endsWith('```')) t = t.slice(3, -3).trim();
  return t
    .replace(/\\n/g, '\n')
    .split('\n')
    .map((line) => {
      const trimmed = line.trim();
      const item = LIST_ITEM.exec(trimmed);
      if (item) return item[1];
      if (isSectionHeader(line)) return `## ${trimmed}`;
      return line;
    })
    .join('\n');
}

function inlineLeaves(tokens: Token[] | undefined, marks: Marks): ReportLeaf[] {
  const out: ReportLeaf[] = [];
  for (const tok of tokens ?? []) {
    switch (tok.type) {
      case 'text':
        out.push({ text: tok.raw, ...marks });
        break;
      case 'strong':
        out.push(...inlineLeaves((tok as Tokens.Strong).tokens, { ...marks, bold: true }));
        break;
      case 'em':
        out.push(...inlineLeaves((tok as Tokens.Em).tokens, { ...marks, italic: true }));
        break;
      case 'codespan':
        out.push({ text: (tok as Tokens.Codespan).text, ...marks, code: true });
        break;
      case 'br':
        out.push({ text: '\n', ...marks });
        break;
      case 'html': {
        const whole = WHOLE_ELEMENT.exec(tok.raw.trim());
        if (whole) {
          const inner = stripTags(whole[2]);
          const mark = TAG_MARK[whole[1].toLowerCase()];
          if (inner !== '') out.push({ text: inner, ...marks, ...(mark ? { [mark]: true } : {}) });
        } else {
          const t = stripTags(tok.raw);
          if (t !== '') out.push({ text: t, ...marks });
        }
        break;
      }
      default: {
        const inner = (tok as { tokens?: Token[] }).tokens;
        if (inner && inner.length > 0) out.push(...inlineLeaves(inner, marks));
        else out.push({ text: tok.raw, ...marks });
      }
    }
  }
  return out;
}

const withLeaf = (children: ReportLeaf[]): ReportLeaf[] => (children.length > 0 ? children : [{ text: '' }]);

function blocks(tokens: Token[]): ReportElement[] {
  const out: ReportElement[] = [];
  for (const tok of tokens) {
    switch (tok.type) {
      case 'heading': {
        const h = tok as Tokens.Heading;
        out.push({ type: `h${Math.min(Math.max(h.depth, 1), 6)}` as ReportBlockType, children: withLeaf(inlineLeaves(h.tokens, {})) });
        break;
      }
      case 'paragraph':
      case 'text': {
        const inner = (tok as Tokens.Paragraph).tokens;
        const leaves = inner ? inlineLeaves(inner, {}) : [{ text: tok.raw }];
        if (leaves.every((l) => l.text.trim() === '')) break;
        out.push({ type: 'p', children: leaves });
        break;
      }
      case 'blockquote': {
        const inner = blocks((tok as Tokens.Blockquote).tokens);
        out.push({ type: 'blockquote', children: inner.length > 0 ? inner : [{ text: '' }] });
        break;
      }
      case 'list':
        for (const item of (tok as Tokens.List).items) out.push(...blocks(item.tokens));
        break;
      case 'code':
        out.push({ type: 'code', children: [{ text: (tok as Tokens.Code).text }] });
        break;
      case 'hr':
        out.push({ type: 'hr', children: [{ text: '' }] });
        break;
      case 'space':
        break;
      default: {
        const inner = (tok as { tokens?: Token[] }).tokens;
        if (inner && inner.length > 0) out.push(...blocks(inner));
        else if (tok.raw.trim() !== '') out.push({ type: 'p', children: [{ text: tok.raw.trim() }] });
      }
    }
  }
  return out;
}

/** The stored report text as the editor's value. */
export function textToEditorValue(text: string): EditorValue {
  if (!text || text.trim() === '') return emptyEditorValue();
  const prepared = prepareReportText(text);
  try {
    const value = blocks(marked.lexer(prepared));
    return value.length > 0 ? value : emptyEditorValue();
  } catch (err) {
    console.error('Error parsing markdown:', err);
    return [{ type: 'p', children: [{ text: prepared }] }];
  }
}

const isLeaf = (node: ReportElement | ReportLeaf): node is ReportLeaf => 'text' in node;

function leafText(leaf: ReportLeaf): string {
  let t = leaf.text;
  if (leaf.bold) t = `**${t}**`;
  if (leaf.italic) t = `*${t}*`;
  if (leaf.code) t = `\`${t}\``;
  if (leaf.underline) t = `<u>${t}</u>`;
  return t;
}

function elementText(node: ReportElement | ReportLeaf): string {
  if (isLeaf(node)) return leafText(node);
  if (!Array.isArray(node.children)) throw new Error('element without children');
  const content = node.children.map(elementText).join('');
  const heading = /^h([1-6])$/.exec(node.type);
  // A header line was made a heading on reading; it goes back as the bare line, so stored reports
  // keep the header lines every other reader of them knows.
  if (heading) return isSectionHeader(content) ? `${content}\n\n` : `${'#'.repeat(Number(heading[1]))} ${content}\n\n`;
  switch (node.type) {
    case 'p':
    case 'li':
      return `${content}\n\n`;
    case 'blockquote':
      return content
        .split('\n')
        .map((l) => `> ${l}`)
        .join('\n');
    case 'code':
      return `\`\`\`\n${content}\n\`\`\`\n\n`;
    case 'hr':
      return '---\n\n';
    default:
      return content;
  }
}

/** The plain text of a node: its leaves' texts, without marks. */
export function plainText(node: ReportElement | ReportLeaf): string {
  if (isLeaf(node)) return node.text;
  return (node.children ?? []).map(plainText).join('');
}

/** The editor's value as report text (markdown). */
export function editorValueToText(value: EditorValue): string {
  try {
    return value.map(elementText).join('').trim();
  } catch (err) {
    console.warn('Failed to serialize to markdown, falling back to plain text:', err);
    return value.map(plainText).join('\n\n');
  }
}

/** Words of a text: parts between runs of white space, empty parts not counted. */
export const countWords = (text: string): number => text.split(/\s+/).filter((w) => w !== '').length;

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
