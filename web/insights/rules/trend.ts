// The weekly time-per-report chart as numbers: the component only draws what this returns.
import { serverMoment } from './format';

/** A week's start as the back-end means it: a bare date is that UTC day. */
function weekStart(week: unknown): number | undefined {
  const m = typeof week === 'string' ? /^(\d{4})-(\d{2})-(\d{2})$/.exec(week) : null;
  const t = m ? Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])) : serverMoment(week)?.getTime();
  return t === undefined || Number.isNaN(t) ? undefined : t;
}

export const TREND_WIDTH = 720;
export const TREND_HEIGHT = 140;
const PAD = { top: 12, right: 12, bottom: 22, left: 36 };
const PLOT_W = TREND_WIDTH - PAD.left - PAD.right;
const PLOT_H = TREND_HEIGHT - PAD.top - PAD.bottom;

export interface TrendEntry {
  week?: string | null;
  median_minutes?: number | null;
  n_reports?: number | null;
}
export interface TrendPoint {
  index: number;
  cx: number;
  cy: number;
  week: string | null;
  median: number;
  n: number;
}

export function trendGeometry(series: TrendEntry[], firstUse: string | null | undefined) {
  const kept = series.flatMap((e, index) =>
    typeof e?.median_minutes === 'number' && Number.isFinite(e.median_minutes) && typeof e.n_reports === 'number' && e.n_reports > 0
      ? [{ index, e }]
      : [],
  );
  if (kept.length === 0) return null;
  const a = Math.min(0, kept[0].index);
  const b = Math.max(kept[kept.length - 1].index, series.length - 1);
  const top = 1.15 * Math.max(...kept.map((k) => k.e.median_minutes as number));
  const x = (i: number) => PAD.left + (PLOT_W * (i - a)) / Math.max(b - a, 1);
  const y = (v: number) => PAD.top + PLOT_H - (PLOT_H * v) / Math.max(top, 1);
  const points: TrendPoint[] = kept.map(({ index, e }) => ({
    index,
    cx: x(index),
    cy: y(e.median_minutes as number),
    week: e.week ?? null,
    median: e.median_minutes as number,
    n: e.n_reports as number,
  }));
  const grid = [0, top / 2, top].map((v) => ({ v, y: y(v), label: `${Math.round(v)}m`, dashed: v !== 0 }));
  const path = points.map((p, i) => `${i === 0 ? 'M' : 'L'}${p.cx},${p.cy}`).join(' ');

  let marker: { index: number; x: number } | null = null;
  const first = serverMoment(firstUse)?.getTime() ?? NaN;
  if (Number.isFinite(first)) {
    let best: { index: number; d: number; t: number } | null = null;
    series.forEach((e, index) => {
      const t = weekStart(e?.week);
      if (t === undefined) return;
      const d = Math.abs(t - first);
      if (!best || d < best.d || (d === best.d && t < best.t)) best = { index, d, t };
    });
    if (best) marker = { index: (best as { index: number }).index, x: x((best as { index: number }).index) };
  }
  return { points, grid, path, marker, top, pad: PAD, plotH: PLOT_H, firstWeek: series[0]?.week ?? null, lastWeek: series[series.length - 1]?.week ?? null };
}
