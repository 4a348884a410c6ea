// Which report lines a validation flag marks: lines whose text matches the flag's sentence,
// else a section header to fall back on, else the first text line.
import { escapeHtml, headerName, isHeaderLine } from './reportLines';

export type FlagColor = 'red' | 'orange' | 'yellow';

/** The part of a validation flag that the report view reads. */
export interface LineFlag {
  id: string;
  color: FlagColor;
  sentence: string;
  section?: string;
}

const norm = (s: string) =>
  s
    .toLowerCase()
    .replace(/[^a-z0-9 ]/g, ' ')
    .replace(/\s+/g, ' ')
    .trim();

// Both texts already normalised.
const normalisedMatch = (s: string, l: string) => s.length >= 6 && l !== '' && (l.includes(s) || (l.length >= 12 && s.includes(l)));

export function sentenceMatchesLine(sentence: string, line: string): boolean {
  return normalisedMatch(norm(sentence), norm(line));
}

const FALLBACKS: Record<string, string[]> = {
  ADVICE: ['ADVICE', 'IMPRESSION', 'CONCLUSION', 'FINDINGS', 'OBSERVATIONS'],
  IMPRESSION: ['IMPRESSION', 'CONCLUSION', 'ADVICE', 'FINDINGS', 'OBSERVATIONS'],
};
const DEFAULT_FALLBACK = ['FINDINGS', 'OBSERVATIONS', 'IMPRESSION', 'CONCLUSION'];

/** The flags of each line, by line index. */
export function assignFlagsToLines<F extends LineFlag>(lines: string[], flags: readonly F[]): Map<number, F[]> {
  const byLine = new Map<number, F[]>();
  if (flags.length === 0) return byLine;
  const add = (i: number, f: F) => {
    const list = byLine.get(i);
    if (list) list.push(f);
    else byLine.set(i, [f]);
  };

  const headers = new Map<string, number>(); // name → last line holding it
  let firstText = -1;
  // Each text line normalised once, not once per flag.
  const textLines: Array<[index: number, normalised: string]> = [];
  lines.forEach((line, i) => {
    if (isHeaderLine(line)) headers.set(headerName(line), i);
    else if (line.trim() !== '') {
      if (firstText < 0) firstText = i;
      textLines.push([i, norm(line)]);
    }
  });

  for (const flag of flags) {
    let placed = false;
    if (flag.sentence && flag.sentence.trim() !== '') {
      const s = norm(flag.sentence);
      for (const [i, l] of textLines) {
        if (normalisedMatch(s, l)) {
          add(i, flag);
          placed = true;
        }
      }
    }
    if (placed) continue;
    const section = (flag.section || 'FINDINGS').toUpperCase();
    const target = (FALLBACKS[section] ?? DEFAULT_FALLBACK).find((name) => headers.has(name));
    if (target !== undefined) add(headers.get(target)!, flag);
    else add(firstText >= 0 ? firstText : 0, flag);
  }
  return byLine;
}

const RANK: Record<FlagColor, number> = { red: 3, orange: 2, yellow: 1 };

/** The strongest colour among the flags (red over orange over yellow). */
export function strongestColor(flags: readonly LineFlag[]): FlagColor {
  return flags.reduce<FlagColor>((best, f) => (RANK[f.color] > RANK[best] ? f.color : best), 'yellow');
}

/** The classes and attribute that mark a block (a line, a header, a table row) with its flags. */
export function flagMarkup(flags: readonly LineFlag[] | undefined): { cls: string; attr: string } {
  if (!flags || flags.length === 0) return { cls: '', attr: '' };
  return {
    cls: ` report-flag-line report-flag-${strongestColor(flags)}`,
    attr: ` data-flag-id="${escapeHtml(flags.map((f) => f.id).join(','))}"`,
  };
}
