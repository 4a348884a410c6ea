// Turns the back-end's markdown-flavoured report text into the plain report text the floater
// shows, edits and saves. Stateless: it runs on every streamed render.
import { REPORT_SECTION_HEADERS } from '../../core/sections';
import { isGarbledLine, isHeaderLine, stripLeadingBullet } from './reportLines';

export const NORMALISER_HEADERS = new Set<string>([...REPORT_SECTION_HEADERS, 'RECOMMENDATION', 'RECOMMENDATIONS', 'COMPARISON']);

const RULE_LINE = '─'.repeat(28);

const startsSection = (line: string) => NORMALISER_HEADERS.has(line.trim().replace(/:$/, '').toUpperCase()) || isHeaderLine(line);

export function normalizeReportText(text: string | null | undefined): string {
  if (!text) return '';
  let s = text;

  // Line breaks that arrived written out as backslash-n.
  s = s.replace(/\\n/g, '\n');

  // Markdown headings become an upper-case line after an empty one.
  s = s.replace(/^#{1,6}[ \t]+(.+)$/gm, (_m, title: string) => `\n${title.toUpperCase()}`);

  // Emphasis: strong forms become "**", light ones are dropped.
  s = s.replace(/\*\*\*(.+?)\*\*\*/g, '**$1**');
  s = s.replace(/___(.+?)___/g, '**$1**');
  s = s.replace(/__(.+?)__/g, '**$1**');
  // An opening mark must be followed by text, so a "* " bullet is not taken for emphasis; a
  // star between digits is a measurement ("12*8*10 mm"), never emphasis.
  s = s.replace(/(?<![*\d])\*(?![*\s])(.+?)(?<![*\s])\*(?![*\d])/g, '$1');
  s = s.replace(/(?<!_)_(?![_\s])(.+?)(?<!_)_(?!_)/g, '$1');
  s = s.replace(/~~(.+?)~~/g, '$1');
  s = s.replace(/(?<!`)`(?!`)([^`\n]+?)`(?!`)/g, '$1');

  // Lists, quotes and rules.
  s = s.replace(/^[ \t]*[-*+][ \t]+/gm, '  • ');
  s = s.replace(/^[ \t]*(\d+)\.[ \t]+/gm, '  $1. ');
  s = s.replace(/^> ?/gm, '  ');
  s = s.replace(/^[ \t]*[-*_]{3,}[ \t]*$/gm, RULE_LINE);

  // Images before links, so an image does not leave its "!" behind.
  s = s.replace(/!\[([^\]\n]*)\]\([^)\n]*\)/g, '$1');
  s = s.replace(/\[([^\]\n]+)\]\([^)\n]*\)/g, '$1');

  // Fenced code keeps its code.
  s = s.replace(/```(?:[\w+-]*\n)?([\s\S]*?)```/g, '$1');

  // Markdown tables: separator rows go, cells are set apart by four spaces.
  s = s.replace(/^\|[ \t:|-]*\|$/gm, '');
  s = s.replace(/^\|(.*)\|$/gm, (_m, inner: string) =>
    inner
      .split('|')
      .map((c) => c.trim())
      .join('    '),
  );

  // A line repeated within one section is noise; the same sentence under another header (an
  // impression restating a finding, two organs both "normal in size") is the report's content.
  let seen = new Set<string>();
  const kept: string[] = [];
  for (const line of s.split('\n')) {
    if (isGarbledLine(line)) continue;
    if (startsSection(line)) {
      seen = new Set<string>();
    } else if (line.trim() !== '') {
      const key = line.trim().toLowerCase().replace(/\s+/g, ' ');
      if (seen.has(key)) continue;
      seen.add(key);
    }
    kept.push(line);
  }

  // Impression and conclusion read as sentences, not as bullet lists.
  let inConclusion = false;
  const lines = kept.map((line) => {
    const name = line.trim().replace(/:$/, '').toUpperCase();
    if (NORMALISER_HEADERS.has(name)) {
      inConclusion = name === 'IMPRESSION' || name === 'CONCLUSION';
      return line;
    }
    return inConclusion ? stripLeadingBullet(line) : line;
  });

  return lines.join('\n').replace(/\n{3,}/g, '\n\n').trim();
}
