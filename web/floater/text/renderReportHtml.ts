// The report text as the report editor's markup: section headers, the title, body lines with
// labels and bold, tables, and the marks of regeneration and validation. Report text is always
// escaped; the only live markup is the blocks and `strong` elements added here.
import { buildReportTable } from './buildReportTable';
import { assignFlagsToLines, flagMarkup, type LineFlag } from './reportFlagLines';
import {
  applyBold,
  escapeHtml,
  headerName,
  isGarbledLine,
  isHeaderLine,
  isTableLine,
  labelAndBold,
  stripLeadingBullet,
  withFullStop,
} from './reportLines';

const isConclusion = (name: string) => name === 'IMPRESSION' || name === 'CONCLUSION';

export function renderReportHtml(
  text: string,
  regeneratingSections: Iterable<string> = [],
  changedLines: Iterable<string> = [],
  removedLines: Iterable<string> = [],
  flags: readonly LineFlag[] = [],
): string {
  if (!text) return '';
  const changed = new Set(changedLines);
  const removed = new Set(removedLines);
  const lines = text.split('\n');
  const regenerating = new Set([...regeneratingSections].map((s) => s.toUpperCase().replace(/:$/, '')));
  const lineFlags = assignFlagsToLines(lines, flags);

  const out: string[] = [];
  let headerSeen = false;
  let inConclusion = false;
  let titleDone = false;

  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];

    if (isTableLine(line) && i + 1 < lines.length && isTableLine(lines[i + 1])) {
      const block: string[] = [];
      const first = i;
      while (i < lines.length && isTableLine(lines[i])) block.push(lines[i++]);
      i--;
      // A flag on a table line marks the row that line became.
      out.push(buildReportTable(block, (k) => lineFlags.get(first + k)));
      continue;
    }
    if (isGarbledLine(line)) continue;

    const trimmed = line.trim();
    const { cls, attr } = flagMarkup(lineFlags.get(i));

    if (isHeaderLine(line)) {
      const name = headerName(line);
      headerSeen = true;
      inConclusion = isConclusion(name);
      const regen = regenerating.has(name) ? ' regenerating-section-header' : '';
      out.push(`<div class="report-section-header${regen}${cls}"${attr}>${escapeHtml(trimmed)}</div>`);
      continue;
    }
    if (trimmed === '') {
      out.push('<div class="report-blank-line"><br></div>');
      continue;
    }

    const isTitle = !headerSeen && !titleDone;
    if (isTitle) titleDone = true;
    let body = stripLeadingBullet(line);
    if (inConclusion) body = withFullStop(body);
    const markup = isTitle ? applyBold(body) : labelAndBold(body);

    if (removed.has(trimmed)) {
      out.push(`<div class="report-body-line removed-line">${markup}</div>`);
      continue;
    }
    const kind = isTitle ? 'report-title-line' : 'report-body-line';
    const mark = changed.has(trimmed) ? ' changed-line' : '';
    out.push(`<div class="${kind}${mark}${cls}"${attr}>${markup}</div>`);
  }
  return out.join('');
}
