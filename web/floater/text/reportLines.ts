// Line rules shared by the report view, the normaliser and the clipboard formatter. Pure
// functions of one line; every piece of report text that ends up in markup passes through an
// escape here first.

/** Escapes text for element content: "&", "<" and ">". */
export function escapeText(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

/** Escapes text for element content and attribute values. */
export function escapeHtml(text: string): string {
  return escapeText(text).replace(/"/g, '&quot;').replace(/'/g, '&#39;');
}

/**
 * Escapes the line, then turns each "**" x "**" pair (shortest match, inner spaces trimmed)
 * into bold. The only live markup in the result is the `strong` this function adds.
 */
export function applyBold(text: string): string {
  return escapeText(text).replace(/\*\*(.+?)\*\*/g, (_m, inner: string) => `<strong>${inner.trim()}</strong>`);
}

/** Removes the "**" markers, keeping the text between them. */
export function stripBoldMarkers(text: string): string {
  return text.replace(/\*\*/g, '');
}

// A short capitalised label, optional spaces, ":", at least one space, the rest.
const LABEL_LINE = /^([A-Z][A-Za-z0-9 /&()-]{0,30}?) *: +(.*)$/;

/**
 * "Label: rest" with the label and colon in bold; any other line gets bold only. A line that
 * opens with "**" is left to its own markers.
 */
export function labelAndBold(line: string): string {
  if (!line.startsWith('**')) {
    const m = LABEL_LINE.exec(line);
    if (m) return `<strong>${escapeText(m[1])}:</strong> ${applyBold(m[2])}`;
  }
  return applyBold(line);
}

/** Ends a line with a full stop unless it already ends in punctuation (also inside a closing "**"). */
export function withFullStop(line: string): string {
  const t = line.replace(/\s+$/, '');
  if (t === '') return line;
  if (/[.!?:;](\*\*)?$/.test(t)) return t;
  if (t.endsWith('**')) return `${t.slice(0, -2)}.**`;
  return `${t}.`;
}

const BULLET = /^[ \t]*[•‣◦·*+-]\s+/;

/** Removes one leading bullet (tabs or spaces, a bullet sign, white space). */
export function stripLeadingBullet(line: string): string {
  return line.replace(BULLET, '');
}

/** A section header as the report view sees it: a short line of capitals and a few signs. */
export function isHeaderLine(line: string): boolean {
  const t = line.trim();
  return t.length >= 3 && /[A-Z]/.test(t) && /^[A-Z\s/:&()-]+$/.test(t);
}

/** The header's name: the trimmed line without a final colon. */
export function headerName(line: string): string {
  return line.trim().replace(/:$/, '');
}

/** Whether the line reads as a row of a table (pipes, or columns set apart by wide gaps). */
export function isTableLine(line: string): boolean {
  if (line.trim() === '') return false;
  if (line.includes('|')) {
    const parts = line.split('|');
    return parts.length >= 2 && parts.filter((p) => p.trim() !== '').length >= 2;
  }
  if (!/\S {3,}\S/.test(line)) return false;
  return line.trim().split(/\s{2,}/).filter((c) => c !== '').length >= 2;
}

/** The trimmed cells of a table line. */
export function tableCells(line: string): string[] {
  const t = line.trim();
  if (t.includes('|')) {
    let inner = t;
    if (inner.startsWith('|')) inner = inner.slice(1);
    if (inner.endsWith('|')) inner = inner.slice(0, -1);
    return inner.split('|').map((c) => c.trim());
  }
  return t.split(/\s{2,}/).map((c) => c.trim());
}

/**
 * Model output that went wrong: a long line with many glued words ("wordWord") or one pair of
 * neighbouring words repeated over and over.
 */
export function isGarbledLine(line: string): boolean {
  const t = line.trim();
  if (t.length < 60) return false;
  const glued = t.match(/[a-z][A-Z]/g);
  if (glued && glued.length >= 4) return true;
  const words = t.split(/\s+/);
  if (words.length < 9) return false;
  const pairs = new Map<string, number>();
  for (let i = 0; i + 1 < words.length; i++) {
    const key = `${words[i].toLowerCase()} ${words[i + 1].toLowerCase()}`;
    const n = (pairs.get(key) ?? 0) + 1;
    if (n >= 3) return true;
    pairs.set(key, n);
  }
  return false;
}
