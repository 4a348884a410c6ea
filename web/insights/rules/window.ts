// Which rows of a long table to draw: those near the scrolling viewport, and the few whose text
// sizes its columns.

/** Tables with more rows than this draw only a window of them; shorter ones draw every row. */
export const WINDOW_THRESHOLD = 60;

export interface RowWindow {
  start: number;
  end: number;
}

/**
 * Rows [start, end) covering the band [top, bottom) of the table body (pixels from its top) with
 * `overscan` rows either side, widened to multiples of `step` so small scrolls render nothing new.
 * Never empty while there are rows: a band above or below the table keeps its nearest rows.
 * A few rows either side are enough: scrolling draws the new rows before the frame that shows
 * them, and every row drawn is laid out again on a re-sort.
 */
export function windowRange(count: number, pitch: number, top: number, bottom: number, overscan = 4, step = 4): RowWindow {
  if (count <= 0) return { start: 0, end: 0 };
  if (!(pitch > 0)) return { start: 0, end: Math.min(count, step) };
  const first = Math.min(count - 1, Math.max(0, Math.floor(top / pitch) - overscan));
  const last = Math.max(first + 1, Math.min(count, Math.ceil(bottom / pitch) + overscan));
  return { start: Math.floor(first / step) * step, end: Math.min(count, Math.ceil(last / step) * step) };
}

/**
 * The rows that are widest in any of their texts (`parts` gives a row's texts, as its cells show
 * them), `perPart` of each, in their order in `rows`: drawn together they size every column as
 * all the rows would. `measure` is asked once per distinct text.
 */
export function widestRows<T>(rows: T[], parts: (row: T) => string[], measure: (text: string) => number, perPart = 3): T[] {
  const widths = new Map<string, number>();
  const width = (text: string) => {
    let w = widths.get(text);
    if (w === undefined) widths.set(text, (w = measure(text)));
    return w;
  };
  // For each part, the indices of its widest rows so far, widest first.
  const best: number[][] = [];
  const bestWidth: number[][] = [];
  rows.forEach((row, i) => {
    parts(row).forEach((text, p) => {
      const w = width(text);
      const ids = (best[p] ??= []);
      const ws = (bestWidth[p] ??= []);
      if (ids.length === perPart && w <= ws[perPart - 1]) return;
      let at = ws.findIndex((x) => w > x);
      if (at < 0) at = ws.length;
      ids.splice(at, 0, i);
      ws.splice(at, 0, w);
      if (ids.length > perPart) (ids.pop(), ws.pop());
    });
  });
  const keep = new Set(best.flat());
  return rows.filter((_, i) => keep.has(i));
}
