// Figures the QC dashboard and history pages show, kept apart from the pages so they can be
// checked without a browser.
import type { QcPatientInfo, QcStats } from '../types';

export const QC_HISTORY_PAGE_SIZE = 20;
export const QC_RECENT_COUNT = 10;

export type PassBand = { label: 'Healthy' | 'OK' | 'Low'; tone: 'green' | 'amber' | 'red' };

/** The pass rate in whole percent (0 with no reviews) and its band, none with no reviews. */
export function passRate(stats: Pick<QcStats, 'total' | 'passed'> | null): { rate: number; band: PassBand | null } {
  const total = stats?.total ?? 0;
  const passed = stats?.passed ?? 0;
  if (total <= 0) return { rate: 0, band: null };
  const rate = Math.round((passed / total) * 100);
  const band: PassBand =
    rate >= 90 ? { label: 'Healthy', tone: 'green' } : rate >= 75 ? { label: 'OK', tone: 'amber' } : { label: 'Low', tone: 'red' };
  return { rate, band };
}

/** The four commonest change types, each as its share of all of them (so they may add up to less than 100). */
export function changeMix(counts: Record<string, number> | undefined): Array<{ key: string; count: number; percent: number }> {
  const entries = Object.entries(counts ?? {}).filter(([, n]) => typeof n === 'number' && Number.isFinite(n));
  const sum = entries.reduce((s, [, n]) => s + n, 0);
  if (sum <= 0) return [];
  // Array sort is stable: equal counts keep the answer's order.
  return entries
    .sort((a, b) => b[1] - a[1])
    .slice(0, 4)
    .map(([key, count]) => ({ key, count, percent: Math.round((count / sum) * 100) }));
}

export function formatChangeType(text: string): string {
  const t = text.replace(/_/g, ' ').trim();
  return t.charAt(0).toUpperCase() + t.slice(1);
}

const HAS_ZONE = /(Z|[+-]\d{2}:\d{2})$/;

/** A stamp without a zone is the back-end's UTC. */
export function parseStamp(stamp: string): Date | null {
  const d = new Date(HAS_ZONE.test(stamp) ? stamp : `${stamp}Z`);
  return Number.isNaN(d.getTime()) ? null : d;
}

export function formatRelativeTime(stamp: string, now = Date.now()): string {
  const d = parseStamp(stamp);
  if (!d) return 'Unknown';
  const ms = now - d.getTime();
  const minutes = Math.floor(ms / 60_000);
  if (minutes < 1) return 'Just now';
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(ms / 3_600_000);
  if (hours < 24) return `${hours}h ago`;
  return `${Math.floor(ms / 86_400_000)}d ago`;
}

/** The history's date column: local date and time, the raw text when it cannot be read. */
export function formatStamp(stamp: string): string {
  const d = parseStamp(stamp);
  return d ? d.toLocaleString() : stamp;
}

export function patientSummary(info: QcPatientInfo | undefined | null): { text: string; modality: string | null } {
  const p = (info ?? {}) as Partial<QcPatientInfo>;
  const parts: string[] = [];
  if (typeof p.age === 'number') parts.push(`${p.age}y`);
  if (typeof p.gender === 'string' && p.gender) parts.push(p.gender);
  return { text: parts.length ? parts.join(', ') : '—', modality: typeof p.modality === 'string' && p.modality ? p.modality : null };
}

export function historyPager(page: number, itemCount: number, total: number) {
  const pages = Math.max(1, Math.ceil(total / QC_HISTORY_PAGE_SIZE));
  const first = (page - 1) * QC_HISTORY_PAGE_SIZE + 1;
  const last = (page - 1) * QC_HISTORY_PAGE_SIZE + itemCount;
  return { pages, pageText: `Page ${page} of ${pages}`, rangeText: `Showing ${first}–${last} of ${total}` };
}

export const reviewCountText = (total: number) =>
  total === 0 ? 'No saved reviews yet.' : `${total} review${total === 1 ? '' : 's'} saved`;
