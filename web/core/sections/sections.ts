// Sections of a report text, as regeneration edits them: find a section by its header, replace
// its body, read its body lines, and tell which lines an edit took out and which it brought in.
// The floater and the workspace's report editor both edit reports through these.

/** The report headers every reader knows, in report order. */
export const REPORT_SECTION_HEADERS = [
  'CLINICAL INDICATION',
  'HISTORY',
  'TECHNIQUE',
  'PROTOCOL',
  'VIEW',
  'FINDINGS',
  'OBSERVATIONS',
  'CONCLUSION',
  'IMPRESSION',
  'ADVICE',
] as const;

/** The header rule: trimmed, one final ":" removed, at least 3 characters of capitals, white space and / : & - ( ). */
export function isSectionHeader(line: string): boolean {
  const t = line.trim().replace(/:$/, '');
  return t.length >= 3 && /[A-Z]/.test(t) && /^[A-Z\s/:&()-]+$/.test(t);
}

const sectionKey = (name: string) => name.trim().replace(/:$/, '').toUpperCase();

/** Where a section sits: its header line and the end of its body (exclusive); null when absent. */
export function findSection(lines: readonly string[], name: string): { header: number; end: number } | null {
  const key = sectionKey(name);
  if (key === '') return null;
  let header = -1;
  for (let i = 0; i < lines.length; i++) {
    // A repeated header before the body has ended takes the first one's place.
    if (sectionKey(lines[i]) === key) {
      header = i;
      continue;
    }
    if (header >= 0 && isSectionHeader(lines[i])) return { header, end: i };
  }
  return header >= 0 ? { header, end: lines.length } : null;
}

/**
 * The text with the section's body replaced by `body` (as one piece); unchanged when the section
 * is absent. The blank lines that parted the old body from the next section stay.
 */
export function replaceSectionBody(text: string, name: string, body: string): string {
  const lines = text.split('\n');
  const at = findSection(lines, name);
  if (!at) return text;
  let gap = 0;
  while (at.end - 1 - gap > at.header && lines[at.end - 1 - gap].trim() === '') gap++;
  const piece = gap > 0 ? body.replace(/(\n[ \t]*)+$/, '') : body;
  return [...lines.slice(0, at.header + 1), piece, ...lines.slice(at.end - gap)].join('\n');
}

/** The lines of the section's body, without any repeated header line; empty when the section is absent. */
export function sectionBodyLines(text: string, name: string): string[] {
  const lines = text.split('\n');
  const key = sectionKey(name);
  if (key === '') return [];
  const first = lines.findIndex((l) => sectionKey(l) === key);
  if (first < 0) return [];
  const out: string[] = [];
  for (let i = first + 1; i < lines.length; i++) {
    if (sectionKey(lines[i]) === key) continue;
    if (isSectionHeader(lines[i])) break;
    out.push(lines[i]);
  }
  return out;
}

export interface SectionEdit {
  /** Lines of the old body that the new one no longer holds (trimmed). */
  removed: string[];
  /** Lines of the new body that the old one did not hold (trimmed). */
  added: string[];
}

const meaningful = (lines: readonly string[]) => lines.map((l) => l.trim()).filter((l) => l !== '');

/** What a section's new body changed against its old one; null when it holds the same lines. */
export function sectionEdit(oldBody: readonly string[], newContent: string): SectionEdit | null {
  const before = meaningful(oldBody);
  const after = meaningful(newContent.split('\n'));
  const had = new Set(before);
  const has = new Set(after);
  const removed = before.filter((l) => !has.has(l));
  const added = after.filter((l) => !had.has(l));
  return removed.length === 0 && added.length === 0 ? null : { removed, added };
}

/**
 * The text as it shows while an edit settles: every edited section with removed lines gets them
 * above its current body, so the lines that left stand over the ones that came.
 */
export function withRemovedLinesAbove(text: string, edits: ReadonlyMap<string, SectionEdit> | Record<string, SectionEdit>): string {
  const entries = edits instanceof Map ? [...edits.entries()] : Object.entries(edits);
  let out = text;
  for (const [name, edit] of entries) {
    if (edit.removed.length === 0) continue;
    const body = sectionBodyLines(out, name);
    out = replaceSectionBody(out, name, [...edit.removed, ...body].join('\n'));
  }
  return out;
}
