// Turns the shown report text into what the radiologist pastes into the reporting system: an
// HTML fragment (bold headers, a larger title, real tables, one font) and its plain twin.
// Every piece of report text is escaped; the only live markup is what this module adds.
import { applyBold, escapeText, labelAndBold, stripBoldMarkers, stripLeadingBullet } from './reportLines';

export interface ClipboardResult {
  html: string;
  plain: string;
}

export const CLIPBOARD_HEADERS = new Set([
  'CLINICAL INDICATION',
  'CLINICAL HISTORY',
  'HISTORY',
  'INDICATION',
  'TECHNIQUE',
  'PROTOCOL',
  'VIEW',
  'VIEWS',
  'COMPARISON',
  'FINDINGS',
  'OBSERVATIONS',
  'IMPRESSION',
  'CONCLUSION',
  'ADVICE',
  'RECOMMENDATION',
  'RECOMMENDATIONS',
  'NOTE',
]);

const FONT_DIV = `<div style="font-family:Calibri,'Segoe UI',Arial,sans-serif;">`;
const TABLE_OPEN = '<table border="1" cellspacing="0" cellpadding="4" style="border-collapse:collapse;">';

/** A line that can belong to a pasted table: it splits at "|" into three parts or more. */
const isPipeRow = (line: string) => line.includes('|') && line.split('|').length >= 3;

const isSeparatorRow = (line: string) => {
  const t = line.trim();
  return t.includes('-') && /^\|?[\s:|-]*\|?$/.test(t);
};

function rowCells(line: string): string[] {
  let t = line.trim();
  if (t.startsWith('|')) t = t.slice(1);
  if (t.endsWith('|')) t = t.slice(0, -1);
  return t.split('|').map((c) => c.trim());
}

/** The header's upper-case name, or null when the line is no header. */
function clipboardHeader(trimmed: string): string | null {
  const name = trimmed.replace(/:\s*$/, '');
  if (name === '') return null;
  const upper = name.toUpperCase();
  if (CLIPBOARD_HEADERS.has(upper)) return upper;
  if (!/[a-z]/.test(name) && /[A-Z]/.test(name) && name.length <= 40 && /^[A-Z0-9 /&()\-,.]+$/.test(name)) {
    return upper;
  }
  return null;
}

export function formatReportForClipboard(text: string | null | undefined): ClipboardResult {
  if (!text) return { html: '', plain: '' };
  const lines = text.split('\n');
  const html: string[] = [];
  const plain: string[] = [];
  let headerSeen = false;
  let titleDone = false;
  let inConclusion = false;
  let bodySinceBreak = false;

  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];

    if (isPipeRow(line) && i + 1 < lines.length && isPipeRow(lines[i + 1])) {
      const block: string[] = [];
      while (i < lines.length && isPipeRow(lines[i])) block.push(lines[i++]);
      i--;
      const rows = block.filter((l) => !isSeparatorRow(l)).map(rowCells);
      if (rows.length > 0) {
        const markup = rows
          .map((cells, r) =>
            `<tr>${cells
              .map((c) => (r === 0 ? `<th><strong>${applyBold(c)}</strong></th>` : `<td>${applyBold(c)}</td>`))
              .join('')}</tr>`,
          )
          .join('');
        html.push(`${TABLE_OPEN}${markup}</table>`);
        plain.push(rows.map((cells) => cells.map(stripBoldMarkers).join('    ')).join('\n'));
      }
      bodySinceBreak = false;
      continue;
    }

    const trimmed = line.trim();
    if (trimmed === '') continue;

    const header = clipboardHeader(trimmed);
    if (header !== null) {
      headerSeen = true;
      inConclusion = header === 'IMPRESSION' || header === 'CONCLUSION';
      const shown = trimmed.endsWith(':') ? trimmed : `${trimmed}:`;
      if (html.length > 0) html.push('');
      if (plain.length > 0 && plain[plain.length - 1] !== '') plain.push('');
      html.push(`<strong>${escapeText(shown)}</strong>`);
      plain.push(shown.toUpperCase());
      bodySinceBreak = false;
      continue;
    }

    if (!headerSeen && !titleDone) {
      titleDone = true;
      html.push(`<strong style="font-size:14pt;">${applyBold(trimmed)}</strong>`);
      plain.push(stripBoldMarkers(trimmed));
      bodySinceBreak = false;
      continue;
    }

    let body = stripLeadingBullet(line);
    if (inConclusion) {
      body = body.replace(/\s+$/, '');
      if (!/[.!?:;]$/.test(body)) body += '.';
    }
    if (bodySinceBreak) {
      html.push('');
      plain.push('');
    }
    html.push(labelAndBold(body));
    plain.push(stripBoldMarkers(body));
    bodySinceBreak = true;
  }

  return {
    html: `${FONT_DIV}${html.join('<br>')}</div>`,
    plain: plain.join('\n').replace(/\n{3,}/g, '\n\n').trim(),
  };
}
