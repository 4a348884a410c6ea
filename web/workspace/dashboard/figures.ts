// What the three figure cards draw from the statistics: the trend line, the week badge and the
// modality bars. Pure, so the cards only render what these return.

export const SPARK_WIDTH = 120;
export const SPARK_HEIGHT = 48;

const round2 = (n: number) => Math.round(n * 100) / 100;

/** Line and area paths of the 120 x 48 trend; fewer than two values are padded in front with zeros. */
export function sparklinePaths(counts: readonly number[]): { line: string; area: string } {
  const values = counts.map((v) => (Number.isFinite(v) ? v : 0));
  while (values.length < 2) values.unshift(0);
  const max = Math.max(...values);
  const min = Math.min(...values);
  const range = max - min || 1;
  const n = values.length;
  const points = values.map((v, i) => `${round2((i / (n - 1)) * SPARK_WIDTH)},${round2(SPARK_HEIGHT - ((v - min) / range) * 40 - 4)}`);
  const line = `M${points[0]}${points.slice(1).map((p) => ` L${p}`).join('')}`;
  return { line, area: `${line} L${SPARK_WIDTH},${SPARK_HEIGHT} L0,${SPARK_HEIGHT} Z` };
}

export interface WeekBadge {
  rising: boolean;
  text: string;
}

/** The week-over-week badge: none without a figure; the value is shown as received. */
export function weekBadge(pct: number | null | undefined): WeekBadge | null {
  if (pct === null || pct === undefined) return null;
  return pct >= 0 ? { rising: true, text: `+${pct}%` } : { rising: false, text: `${pct}%` };
}

export const weekCaption = (pct: number | null | undefined) =>
  pct === null || pct === undefined ? 'vs. last 7 days' : 'compared to the previous 7 days';

export type BarColour = 'emerald' | 'blue' | 'purple' | 'amber' | 'pink' | 'sky' | 'teal' | 'orange' | 'indigo' | 'rose';

const KNOWN: Record<string, BarColour> = { CT: 'emerald', MRI: 'blue', USG: 'purple', US: 'purple', XRAY: 'amber', XR: 'amber', NM: 'pink' };
const OTHERS: BarColour[] = ['sky', 'teal', 'orange', 'indigo', 'rose'];

// Whole class names, so the style sheet's scan finds them.
export const BAR_CLASS: Record<BarColour, string> = {
  emerald: 'bg-emerald-500',
  blue: 'bg-blue-500',
  purple: 'bg-purple-500',
  amber: 'bg-amber-500',
  pink: 'bg-pink-500',
  sky: 'bg-sky-500',
  teal: 'bg-teal-500',
  orange: 'bg-orange-500',
  indigo: 'bg-indigo-500',
  rose: 'bg-rose-500',
};

export interface ModalityRow {
  modality: string;
  share: number;
  colour: BarColour;
}

/** The first four modalities with their share of all of them; empty when there is nothing to share. */
export function modalityRows(mix: readonly { modality: string; count: number }[]): ModalityRow[] {
  const count = (c: unknown) => (typeof c === 'number' && Number.isFinite(c) ? c : 0);
  const total = mix.reduce((sum, m) => sum + count(m.count), 0);
  if (total <= 0) return [];
  return mix.slice(0, 4).map((m, i) => ({
    modality: m.modality,
    share: Math.round((count(m.count) / total) * 100),
    colour: KNOWN[String(m.modality).toUpperCase()] ?? OTHERS[i % OTHERS.length],
  }));
}
