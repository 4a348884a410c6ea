// How a row of the recent reports table reads: its time since the last change, its status
// chip and its patient.
import { parseServerDate } from '../../core/lib';
import type { ReportListItem } from '../../core/reports';

/** "Just now", "5m ago", "3h ago", "2d ago"; a time without a zone is UTC; an unreadable one "Unknown". */
export function relativeTime(value: string | null | undefined, now: number = Date.now()): string {
  if (value === null || value === undefined || String(value).trim() === '') return 'Unknown';
  const at = parseServerDate(String(value)).getTime();
  if (Number.isNaN(at)) return 'Unknown';
  const minutes = Math.floor((now - at) / 60000);
  if (minutes < 1) return 'Just now';
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  return `${Math.floor(hours / 24)}d ago`;
}

/** The row's last change: its latest version's, else the report's. */
export const lastUpdated = (r: Pick<ReportListItem, 'latest_version' | 'updated_at'>) => r.latest_version?.created_at || r.updated_at;

export type StatusTone = 'final' | 'draft' | 'other';

export function statusTone(status: string | null | undefined): StatusTone {
  const s = String(status ?? '');
  if (/final/i.test(s)) return 'final';
  if (s.toLowerCase() === 'draft') return 'draft';
  return 'other';
}

export function patientText(age: number | null | undefined, gender: string | null | undefined): string {
  const parts: string[] = [];
  if (age !== null && age !== undefined) parts.push(`${age}y`);
  if (gender) parts.push(gender);
  return parts.length > 0 ? parts.join(', ') : '-';
}
