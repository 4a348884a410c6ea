// A run of table lines as one report table: duplicate rows merged, the header row found and
// moved first, rows padded to one width.
import { escapeHtml, tableCells } from './reportLines';

const HEADER_WORDS = new Set(['site', 'subsite', 'involvement', 'finding', 'measurement', 'region']);

const rowKey = (cells: string[]) =>
  cells
    .map((c) => c.toLowerCase().replace(/[^a-z0-9]/g, ''))
    .filter((c) => c !== '')
    .join('~');

const filled = (cells: string[]) => cells.filter((c) => c !== '').length;

export function buildReportTable(lines: string[]): string {
  const rows: string[][] = [];
  const at = new Map<string, number>();
  for (const line of lines) {
    const cells = tableCells(line);
    const key = rowKey(cells);
    if (key === '') continue;
    const i = at.get(key);
    if (i === undefined) {
      at.set(key, rows.length);
      rows.push(cells);
    } else if (filled(cells) > filled(rows[i])) {
      rows[i] = cells;
    }
  }
  if (rows.length === 0) return '';

  const h = rows.findIndex((cells) => cells.some((c) => HEADER_WORDS.has(c.trim().toLowerCase())));
  if (h > 0) rows.unshift(...rows.splice(h, 1));

  const width = Math.max(1, ...rows.map((r) => r.length));
  const shaped = rows.map((r) => {
    if (r.length >= width) return r.slice(0, width);
    if (r.length <= 1) return [...r, ...Array<string>(width - r.length).fill('')];
    return [...r.slice(0, -1), ...Array<string>(width - r.length).fill(''), r[r.length - 1]];
  });

  const cells = (r: string[], tag: 'th' | 'td') => r.map((c) => `<${tag}>${escapeHtml(c)}</${tag}>`).join('');
  const [head, ...body] = shaped;
  return (
    `<table class="report-table"><thead><tr>${cells(head, 'th')}</tr></thead>` +
    `<tbody>${body.map((r) => `<tr>${cells(r, 'td')}</tr>`).join('')}</tbody></table>`
  );
}
