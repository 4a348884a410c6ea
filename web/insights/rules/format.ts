// Text and colour rules of the insights pages, pure so the tables beside them pin them.
import { parseServerDate } from '../../core/lib';
export type Tone = 'emerald' | 'lime' | 'amber' | 'orange' | 'rose' | 'grey' | 'plain';

export const LOW_SAMPLE_THRESHOLD = 5;
export const MINUS = '\u2212';
export const DASH = '—';

const isNum = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

// Made once: building a formatter per call costs about a millisecond, and a table calls them per row.
const COUNT = new Intl.NumberFormat();
const IST_MOMENT = new Intl.DateTimeFormat('en-IN', { timeZone: 'Asia/Kolkata', day: '2-digit', month: 'short', hour: '2-digit', minute: '2-digit' });
const IST_HOUR = new Intl.DateTimeFormat('en-IN', { timeZone: 'Asia/Kolkata', hour: '2-digit' });
const WEEK_DAY = new Intl.DateTimeFormat('en-IN', { day: '2-digit', month: 'short' });

/** A missing value or NaN gives the dash; otherwise exactly `digits` decimals and the suffix. */
export function formatInsightNumber(value: unknown, digits = 0, suffix = ''): string {
  return isNum(value) ? value.toFixed(digits) + suffix : DASH;
}

/** A count with the locale's digit grouping; a missing count shows the dash instead of throwing. */
export function formatCount(value: unknown): string {
  return isNum(value) ? COUNT.format(value) : DASH;
}

/** A back-end time as a moment; one written without a zone is UTC. Null when unreadable. */
export function serverMoment(timestamp: unknown): Date | null {
  if (typeof timestamp !== 'string' || timestamp.trim() === '') return null;
  const d = parseServerDate(timestamp);
  return Number.isNaN(d.getTime()) ? null : d;
}

export function formatIst(timestamp: unknown): string {
  const d = serverMoment(timestamp);
  return d ? IST_MOMENT.format(d) : DASH;
}

export function formatIstHour(timestamp: unknown): string {
  const d = serverMoment(timestamp);
  return d ? IST_HOUR.format(d) : DASH;
}

/** A week's date text; a bare date is the machine's own local day. */
export function parseWeek(week: unknown): Date | null {
  if (typeof week !== 'string' || week === '') return null;
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(week);
  const d = m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])) : new Date(week);
  return Number.isNaN(d.getTime()) ? null : d;
}

export function formatWeek(week: unknown): string {
  const d = parseWeek(week);
  return d ? WEEK_DAY.format(d) : DASH;
}

/** Minutes saved: a saving (above 0) is a drop, written with the minus sign U+2212. */
export function signedMinutes(m: unknown, zeroTone: Tone = 'plain'): { text: string; tone: Tone } {
  if (!isNum(m)) return { text: DASH, tone: 'plain' };
  const text = (m > 0 ? MINUS : '+') + Math.abs(m).toFixed(1);
  return { text, tone: m > 0 ? 'emerald' : m < 0 ? 'rose' : zeroTone };
}

/** The estimated hours line: a negative value keeps its own hyphen-minus, no plus. */
export function hoursSavedLine(h: unknown): string | null {
  if (!isNum(h)) return null;
  return (h >= 0 ? '+' : '') + String(h) + 'h (est)';
}

/** A signed character difference: "+n" above 0, the number's own minus below. */
export function charDiff(n: unknown): { text: string; tone: Tone } {
  if (!isNum(n)) return { text: DASH, tone: 'grey' };
  if (n > 0) return { text: '+' + COUNT.format(n), tone: 'emerald' };
  return { text: COUNT.format(n), tone: n < 0 ? 'rose' : 'grey' };
}

/** The heat map's alpha for a count: log-scaled to the largest count, never above 1. */
export function heatAlpha(count: number, maxCount: number): number {
  if (!isNum(count) || count <= 0) return 0;
  const max = Math.max(isNum(maxCount) ? maxCount : 0, 1);
  return Math.min(1, 0.15 + (0.85 * Math.log(count + 1)) / Math.log(max + 1));
}

export function fidelityColour(pct: unknown): Tone {
  if (!isNum(pct)) return 'rose';
  if (pct >= 85) return 'emerald';
  if (pct >= 60) return 'lime';
  if (pct >= 30) return 'amber';
  return 'rose';
}

/** A 0–1 similarity as a whole percentage (half up, despite float noise) and its colour. */
export function sectionSimilarity(sim: unknown): { pct: number | null; tone: Tone } {
  if (!isNum(sim)) return { pct: null, tone: 'grey' };
  const pct = Math.round(Number((sim * 100).toPrecision(12)));
  const tone: Tone = pct >= 97 ? 'emerald' : pct >= 85 ? 'lime' : pct >= 60 ? 'amber' : pct >= 30 ? 'orange' : 'rose';
  return { pct, tone };
}

export const isLowSample = (row: { bridged_count?: unknown }) => !(isNum(row.bridged_count) && row.bridged_count >= LOW_SAMPLE_THRESHOLD);

export function keepSampledRows<T extends { bridged_count?: unknown }>(rows: T[], hideLowSample: boolean): T[] {
  return hideLowSample ? rows.filter((r) => !isLowSample(r)) : rows;
}

/** "near_identical" → "near identical": only the first underscore. */
export const verdictLabel = (verdict: string) => verdict.replace('_', ' ');

/** The two verdicts with the largest counts, "verdict:count" joined by " · ". */
export function topVerdicts(breakdown: unknown): string {
  if (!breakdown || typeof breakdown !== 'object') return '';
  return Object.entries(breakdown as Record<string, unknown>)
    .filter((e): e is [string, number] => isNum(e[1]))
    .sort((a, b) => b[1] - a[1])
    .slice(0, 2)
    .map(([v, n]) => `${verdictLabel(v)}:${n}`)
    .join(' · ');
}

// Each readable on the chips' and the rows' backgrounds in either theme.
export const TONE_TEXT: Record<Tone, string> = {
  emerald: 'text-emerald-700 dark:text-emerald-400',
  lime: 'text-lime-700 dark:text-lime-400',
  amber: 'text-amber-700 dark:text-amber-400',
  orange: 'text-orange-700 dark:text-orange-400',
  rose: 'text-rose-700 dark:text-rose-400',
  grey: 'text-gray-600 dark:text-gray-400',
  plain: '',
};

export const TONE_BAR: Record<Tone, string> = {
  emerald: 'bg-emerald-500',
  lime: 'bg-lime-500',
  amber: 'bg-amber-500',
  orange: 'bg-orange-500',
  rose: 'bg-rose-500',
  grey: 'bg-gray-300',
  plain: 'bg-gray-300',
};

export const asList = <T>(v: unknown): T[] => (Array.isArray(v) ? (v.filter((x) => x && typeof x === 'object') as T[]) : []);
export const asText = (v: unknown): string => (typeof v === 'string' ? v : v === null || v === undefined ? '' : String(v));
export const num = (v: unknown): number | null => (isNum(v) ? v : null);
