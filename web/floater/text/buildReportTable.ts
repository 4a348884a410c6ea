// A run of table lines as one report table: duplicate rows merged, the header row found and
// moved first, rows padded to one width.
import { escapeHtml, tableCells } from './reportLines';
import { flagMarkup, type LineFlag } from './reportFlagLines';

const HEADER_WORDS = new Set(['site', 'subsite', 'involvement', 'finding', 'measurement', 'region']);

const rowKey = (cells: string[]) =>
  cells
    .map((c) => c.toLowerCase().replace(/[^a-z0-9]/g, ''))
    .filter((c) => c !== '')
    .join('~');

const filled = (cells: string[]) => cells.filter((c) => c !== '').length;

/** `flagsOf(k)`: the validation flags of the k-th line; a row shows those of every line merged into it. */
export function buildReportTable(lines: string[], flagsOf: (k: number) => readonly LineFlag[] | undefined = () => undefined): string {
  const rows: string[][] = [];
  const rowFlags: LineFlag[][] = [];
  const dropped: LineFlag[] = [];
  const at = new Map<string, number>();
  lines.forEach((line, k) => {
    const cells = tableCells(line);
    const key = rowKey(cells);
    const flags = flagsOf(k) ?? [];
    if (key === '') {
      dropped.push(...flags);
      return;
    }
    const i = at.get(key);
    if (i === undefined) {
      at.set(key, rows.length);
      rows.push(cells);
      rowFlags.push([...flags]);
      return;
    }
    if (filled(cells) > filled(rows[i])) rows[i] = cells;
    rowFlags[i].push(...flags.filter((f) => !rowFlags[i].includes(f)));
  });
  if (rows.length === 0) return '';
  // A line that makes no row still shows its flags: on the table's first row.
  rowFlags[0].push(...dropped.filter((f) => !rowFlags[0].includes(f)));

  const h = rows.findIndex((cells) => cells.some((c) => HEADER_WORDS.has(c.trim().toLowerCase())));
  if (h > 0) {
    rows.unshift(...rows.splice(h, 1));
    rowFlags.unshift(...rowFlags.splice(h, 1));
  }

  const width = Math.max(1, ...rows.map((r) => r.length));
  const shaped = rows.map((r) => {
    if (r.length >= width) return r.slice(0, width);
    if (r.length <= 1) return [...r, ...Array<string>(width - r.length).fill('')];
    return [...r.slice(0, -1), ...Array<string>(width - r.length).fill(''), r[r.length - 1]];
  });

  const cells = (r: string[], tag: 'th' | 'td') => r.map((c) => `<${tag}>${escapeHtml(c)}</${tag}>`).join('');
  const row = (r: string[], k: number, tag: 'th' | 'td') => {
    const { cls, attr } = flagMarkup(rowFlags[k]);
    return `<tr${cls ? ` class="${cls.trim()}"` : ''}${attr}>${cells(r, tag)}</tr>`;
  };
  const [head, ...body] = shaped;
  return (
    `<table class="report-table"><thead>${row(head, 0, 'th')}</thead>` +
    `<tbody>${body.map((r, k) => row(r, k + 1, 'td')).join('')}</tbody></table>`
  );
}
