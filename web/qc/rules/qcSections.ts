// Report text as the QC screens read it: the ten headers, a section by name (with its twin),
// a report rebuilt from sections, and the commit of one iteration with its rejections.
import { REPORT_SECTION_HEADERS } from '../../core/sections';
import type { QcParsedSections, QcSection } from '../types';

/** The canonical headers of a QC report, in report order. */
export const QC_SECTION_HEADERS: readonly string[] = REPORT_SECTION_HEADERS;

// A whole trimmed line: one header in any case (single spaces, as written), an optional colon.
const HEADER_LINE = new RegExp(`^(${QC_SECTION_HEADERS.join('|')})\\s*:?\\s*$`, 'i');

const TWINS: Record<string, string> = {
  FINDINGS: 'OBSERVATIONS',
  OBSERVATIONS: 'FINDINGS',
  CONCLUSION: 'IMPRESSION',
  IMPRESSION: 'CONCLUSION',
  TECHNIQUE: 'PROTOCOL',
  PROTOCOL: 'TECHNIQUE',
  HISTORY: 'CLINICAL INDICATION',
  'CLINICAL INDICATION': 'HISTORY',
};

export function parseQcSections(text: string): QcParsedSections {
  const parsed: QcParsedSections = {};
  let current: string | null = null;
  let lines: string[] = [];
  const store = () => {
    if (current !== null) parsed[current] = lines.join('\n').trim();
  };
  for (const line of (text ?? '').split('\n')) {
    const m = HEADER_LINE.exec(line.trim());
    if (m) {
      store();
      current = m[1].toUpperCase();
      lines = [];
    } else if (current !== null) {
      lines.push(line);
    }
  }
  store();
  return parsed;
}

export function findQcSection(parsed: QcParsedSections, name: string): string | null {
  const candidates = TWINS[name] ? [name, TWINS[name]] : [name];
  for (const c of candidates) {
    const body = Object.prototype.hasOwnProperty.call(parsed, c) ? parsed[c] : undefined;
    if (body) return body;
  }
  return null;
}

export function rebuildQcReport(sections: QcSection[]): string {
  const byName = new Map<string, QcSection>();
  for (const s of sections) byName.set(s.name, s);
  const block = (s: QcSection) => (/\S/.test(s.body) ? `${s.name}:\n${s.body}` : `${s.name}:`);
  const blocks: string[] = [];
  const emitted = new Set<string>();
  for (const h of QC_SECTION_HEADERS) {
    const s = byName.get(h);
    if (s) {
      blocks.push(block(s));
      emitted.add(h);
    }
  }
  for (const s of sections) if (!emitted.has(s.name)) blocks.push(block(s));
  return blocks.join('\n\n');
}

/** Rejected changed sections go back to their body in the text the iteration ran on. */
export function commitQcIteration(
  sections: QcSection[],
  rejected: ReadonlySet<string>,
  currentSource: string,
): { text: string; committedSections: QcSection[] } {
  const source = parseQcSections(currentSource);
  const committedSections = sections.map((s) => {
    if (!s.changed || !rejected.has(s.name)) return s;
    const before = findQcSection(source, s.name);
    return before === null ? s : { ...s, body: before, changed: false };
  });
  return { text: rebuildQcReport(committedSections), committedSections };
}
