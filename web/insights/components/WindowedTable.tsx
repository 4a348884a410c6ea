// A users table that, past a few dozen rows, draws only the rows near the viewport: the browser's
// style and layout of a whole table of hundreds of rows is what made showing and re-sorting it
// slow. Spacer rows keep the table's full height, so the scroll bar and position stay true; the
// column widths are those the whole table would take, measured once per data set from its widest
// rows and then held, so nothing moves while scrolling or re-sorting.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactElement, type ReactNode } from 'react';
import { flushSync } from 'react-dom';
import { WINDOW_THRESHOLD, widestRows, windowRange, type RowWindow } from '../rules/window';

interface Props<T> {
  /** The table's `data-table` name. */
  name: string;
  className: string;
  columns: number;
  /** The header row's cells. */
  head: ReactNode;
  /** Rows in the order shown. */
  rows: T[];
  /** The same rows before sorting: the widths are measured again only when these change. */
  source: T[];
  /** A row's texts as its cells show them, for finding the widest rows. */
  parts: (row: T) => string[];
  /** The row at `index` of `rows`; `rowIndex` is its place for assistive technology when windowed. */
  renderRow: (row: T, index: number, rowIndex?: number) => ReactElement;
  empty: ReactNode;
  /** The rows' top border: the spacers carry it too, so collapsed borders place every row as before. */
  border: string;
}

// A first guess only; the real pitch is read from the rendered rows before anything is painted.
const GUESS_PITCH = 33;

interface Columns {
  of: unknown;
  width: number;
  widths: number[];
}

export function WindowedTable<T>(props: Props<T>) {
  const { name, className, head, rows, renderRow, empty } = props;
  if (rows.length <= WINDOW_THRESHOLD) {
    return (
      <table className={className} data-table={name}>
        <thead>
          <tr>{head}</tr>
        </thead>
        <tbody>
          {rows.length === 0 && empty}
          {rows.map((r, i) => renderRow(r, i))}
        </tbody>
      </table>
    );
  }
  return <Windowed {...props} />;
}

// The font of each kind of table, read once: later tables measure their rows in their first render.
const fonts = new Map<string, string>();

function Windowed<T>({ name, className, columns, head, rows, source, parts, renderRow, border }: Props<T>) {
  const tableRef = useRef<HTMLTableElement>(null);
  const bodyRef = useRef<HTMLTableSectionElement>(null);
  const sizerRef = useRef<HTMLTableElement>(null);
  const scrollerRef = useRef<Element | null>(null);
  const [font, setFont] = useState(() => fonts.get(className) ?? null);
  const [width, setWidth] = useState<number | null>(null);
  const [cols, setCols] = useState<Columns | null>(null);
  // `edge`: what the last row of a table is shorter than the others, with collapsed borders in
  // some engines; the bottom spacer stands for that row, so it is shorter by as much.
  const [pitch, setPitch] = useState({ value: GUESS_PITCH, edge: 0 });
  const pitchOf = useRef<Columns | null>(null);
  const [range, setRange] = useState<RowWindow>(() => windowRange(rows.length, GUESS_PITCH, 0, 1000));

  const sizing = useMemo(() => (font === null ? null : widestRows(source, parts, textWidth(font))), [source, parts, font]);
  const measuring = sizing !== null && (cols?.of !== sizing || (width !== null && cols.width !== width));
  const count = rows.length;
  const start = Math.min(range.start, count);
  const end = Math.min(range.end, count);

  // The range the scroller's viewport needs now, from the body's place in it.
  const latest = useRef({ count, pitch: pitch.value, range });
  latest.current = { count, pitch: pitch.value, range };
  const scroller = () => (scrollerRef.current ??= tableRef.current && scrollerOf(tableRef.current));
  const needed = () => {
    const body = bodyRef.current;
    const s = scroller();
    if (!body || !s) return null;
    const view = s === document.scrollingElement ? { top: 0, height: window.innerHeight } : { top: s.getBoundingClientRect().top, height: s.clientHeight };
    const top = view.top - body.getBoundingClientRect().top;
    const { count, pitch, range } = latest.current;
    const next = windowRange(count, pitch, top, top + view.height);
    return next.start === range.start && next.end === range.end ? null : next;
  };

  // Before the first paint: the font, then the columns and a pitch from the widest rows drawn
  // apart, then the pitch of the table's own rows, each only when it is not known yet.
  useLayoutEffect(() => {
    const table = tableRef.current;
    if (!table) return;
    if (font === null) {
      const f = getComputedStyle(table).font;
      fonts.set(className, f);
      setFont(f);
      return;
    }
    if (measuring) {
      const sizer = sizerRef.current;
      const cells = sizer?.tHead?.rows[0]?.cells;
      if (!sizer || !cells) return;
      const measured = { of: sizing, width: sizer.getBoundingClientRect().width, widths: Array.from(cells, (c) => c.getBoundingClientRect().width) };
      setCols(measured);
      setWidth(measured.width);
      const body = sizer.tBodies[0];
      const drawn = Array.from(body?.rows ?? []);
      const value = rowPitch(drawn);
      if (value !== null) {
        const edge = Math.min(value / 2, Math.max(0, drawn.length * value - body.getBoundingClientRect().height));
        setPitch({ value, edge });
        latest.current.pitch = value;
      }
    } else if (pitchOf.current !== cols) {
      pitchOf.current = cols;
      const value = rowPitch(Array.from(bodyRef.current?.rows ?? []).filter((r) => !r.hasAttribute('data-spacer')));
      if (value !== null && Math.abs(value - pitch.value) > 0.001) setPitch({ value, edge: pitch.edge });
      latest.current.pitch = value ?? latest.current.pitch;
    }
    const next = needed();
    if (next) setRange(next);
  });

  // Scrolling renders the new window before the frame that shows it; so does a resize of the
  // scroller, and a new width of the table measures its columns again.
  useEffect(() => {
    const table = tableRef.current;
    const s = scroller();
    if (!table || !s) return;
    const update = () => {
      const next = needed();
      if (next) flushSync(() => setRange(next));
    };
    const target: Element | Window = s === document.scrollingElement ? window : s;
    target.addEventListener('scroll', update, { passive: true });
    const resized = new ResizeObserver(() => {
      setWidth(table.getBoundingClientRect().width);
      update();
    });
    resized.observe(table);
    if (s !== document.scrollingElement) resized.observe(s);
    return () => {
      target.removeEventListener('scroll', update);
      resized.disconnect();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const shown = [];
  for (let i = start; i < end; i++) shown.push(renderRow(rows[i], i, i + 2));
  return (
    <>
      {measuring && (
        <div aria-hidden style={{ height: 0, overflow: 'hidden' }}>
          <table ref={sizerRef} className={className} style={{ visibility: 'hidden' }}>
            <thead>
              <tr>{head}</tr>
            </thead>
            <tbody>{sizing.map((r, i) => renderRow(r, i))}</tbody>
          </table>
        </div>
      )}
      <table ref={tableRef} className={className} style={{ tableLayout: 'fixed' }} data-table={name} aria-rowcount={count + 1}>
        {cols && (
          <colgroup>
            {/* The last column takes what is left, so rounding never widens the table. */}
            {cols.widths.map((w, i) => (
              <col key={i} style={i < cols.widths.length - 1 ? { width: w } : undefined} />
            ))}
          </colgroup>
        )}
        <thead>
          <tr aria-rowindex={1}>{head}</tr>
        </thead>
        <tbody ref={bodyRef}>
          {start > 0 && <Spacer columns={columns} height={start * pitch.value} border={border} />}
          {shown}
          {end < count && <Spacer columns={columns} height={(count - end) * pitch.value - pitch.edge} border={border} />}
        </tbody>
      </table>
    </>
  );
}

/** The distance from one row to the next. */
function rowPitch(rows: HTMLTableRowElement[]): number | null {
  if (rows.length === 0) return null;
  return rows.length > 1 ? (rows[rows.length - 1].getBoundingClientRect().top - rows[0].getBoundingClientRect().top) / (rows.length - 1) : rows[0].getBoundingClientRect().height;
}

const Spacer = ({ columns, height, border }: { columns: number; height: number; border: string }) => (
  <tr aria-hidden data-spacer className={border} style={{ height }}>
    <td colSpan={columns} style={{ padding: 0 }} />
  </tr>
);

/** The element whose scrolling moves `el`: the nearest ancestor that scrolls, else the page. */
function scrollerOf(el: Element): Element | null {
  for (let e = el.parentElement; e; e = e.parentElement) {
    const { overflowY } = getComputedStyle(e);
    if (overflowY === 'auto' || overflowY === 'scroll' || overflowY === 'overlay') return e;
  }
  return document.scrollingElement;
}

// Widths by character, without kerning: near enough to rank the rows, whose drawn widths then
// size the columns exactly. Measuring every text whole costs tens of milliseconds. A text's width
// is kept, so a data set measured again (the impact table once fidelity arrives) looks its texts up.
const measurers = new Map<string, (text: string) => number>();
function textWidth(font: string): (text: string) => number {
  const known = measurers.get(font);
  if (known) return known;
  const context = document.createElement('canvas').getContext('2d');
  if (!context) return (text) => text.length;
  context.font = font;
  const ascii = new Float64Array(128).fill(-1);
  const glyphs = new Map<string, number>();
  const texts = new Map<string, number>();
  const measure = (text: string) => {
    let w = texts.get(text);
    if (w !== undefined) return w;
    w = 0;
    for (let i = 0; i < text.length; i++) {
      const code = text.charCodeAt(i);
      if (code < 128) {
        let g = ascii[code];
        if (g < 0) ascii[code] = g = context.measureText(text[i]).width;
        w += g;
      } else {
        // Whole code points, so a surrogate pair is measured as its one glyph.
        const c = String.fromCodePoint(text.codePointAt(i) as number);
        if (c.length === 2) i++;
        let g = glyphs.get(c);
        if (g === undefined) glyphs.set(c, (g = context.measureText(c).width));
        w += g;
      }
    }
    if (texts.size >= 100000) texts.clear();
    texts.set(text, w);
    return w;
  };
  measurers.set(font, measure);
  return measure;
}
