// The archive's rules: rows from stored reports, the page buttons, the search over the loaded
// page, modality labels, chip colours and how many tag chips fit in one line.
import type { Report, ReportListItem, ReportVersion } from '../../core/reports';

export const ARCHIVE_PAGE_SIZE = 16;

/** A stored report in list form; a row read from the list may come without its latest version. */
export interface ArchiveRow extends Omit<ReportListItem, 'id' | 'order_id' | 'updated_at' | 'latest_version'> {
  id: number;
  updated_at: string | null;
  latest_version: ReportVersion | null;
}

/** A row of the archive; `listed` rows take their time from the latest version. */
export function toArchiveRow(report: Report, listed: boolean): ArchiveRow {
  const latest = report.latest_version ?? null;
  const transcript = report.transcript ?? '';
  return {
    id: report.report_id,
    report_id: report.report_id,
    title: report.title,
    transcript,
    age: report.age,
    gender: report.gender,
    created_at: report.created_at,
    latest_version: latest,
    updated_at: listed ? (latest?.created_at ?? null) : report.updated_at,
    study_name: report.title || transcript.slice(0, 50),
    patient_age: report.age,
    patient_gender: report.gender,
    diagnostic_tags: listed ? (latest?.diagnosis_tags ?? null) : null,
    status: latest?.version_label || 'Draft',
  };
}

/** At most five page buttons around the current page. */
export function pageButtons(current: number, total: number): number[] {
  const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => from + i);
  if (total <= 5) return range(1, Math.max(total, 1));
  if (current <= 3) return range(1, 5);
  if (current >= total - 2) return range(total - 4, total);
  return range(current - 2, current + 2);
}

/** Rows of the loaded page whose study name (else title) or id contains the search text. */
export function filterRows(rows: readonly ArchiveRow[], search: string): ArchiveRow[] {
  const q = search.trim().toLowerCase();
  if (q === '') return [...rows];
  return rows.filter((r) => (r.study_name || r.title || '').toLowerCase().includes(q) || String(r.id).includes(q));
}

export function studyNameShown(row: ArchiveRow): string {
  return row.study_name || row.title || row.transcript?.slice(0, 50) || 'N/A';
}

export function modalityLabel(studyName: string): string {
  const word = studyName.split(' ')[0];
  const name = studyName.toLowerCase();
  const has = (...keys: string[]) => keys.some((k) => name.includes(k));
  if (word.includes('CT')) {
    if (has('brain', 'head')) return 'CT Head';
    if (has('chest', 'thorax')) return 'CT Chest';
    if (has('abdomen')) return 'CT Abdomen';
    return 'CT';
  }
  if (word.includes('MRI')) {
    if (has('brain', 'head')) return 'MRI Brain';
    if (has('lumbar')) return 'MRI Lumbar';
    return 'MRI';
  }
  if (word.includes('XR') || word.includes('X-ray')) return has('chest', 'thorax') ? 'XR Chest' : 'XR';
  if (word.includes('US') || word.includes('Ultrasound')) return 'US';
  if (word.includes('MG')) return 'MG Bilateral';
  return word;
}

export function patientText(age: number | null | undefined, gender: string | null | undefined): string {
  const parts: string[] = [];
  if (age !== null && age !== undefined) parts.push(`${age}y`);
  if (gender) parts.push(gender);
  return parts.length > 0 ? parts.join(', ') : '-';
}

export type Tone = 'green' | 'amber' | 'grey' | 'red';

export function statusTone(status: string): Tone {
  if (/final/i.test(status)) return 'green';
  if (status.toLowerCase() === 'draft') return 'amber';
  return 'grey';
}

export function tagTone(tag: string): Tone {
  const t = tag.toLowerCase();
  if (['negative', 'normal', 'no ', 'bi-rads 1'].some((k) => t.includes(k))) return 'green';
  if (['chronic', 'herniation', 'stenosis', 'atrophy', 'infarct'].some((k) => t.includes(k))) return 'amber';
  return 'red';
}

const CHIP_GAP = 4;
const MORE_ROOM = 55;

/** How many chips of these widths show in a cell this wide, keeping room for "+n more". */
export function fittingChips(widths: readonly number[], cellWidth: number): number {
  let w = 0;
  for (let i = 0; i < widths.length; i++) {
    const c = widths[i];
    const last = i === widths.length - 1;
    if (last) return w + c <= cellWidth ? i + 1 : i;
    if (w + c + CHIP_GAP + MORE_ROOM > cellWidth) return i;
    w += c + CHIP_GAP;
  }
  return widths.length;
}
