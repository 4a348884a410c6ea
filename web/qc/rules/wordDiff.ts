// The word diff of the review screens: tokens, a longest common subsequence, deletion winning
// ties. A pasted report can be long, so the common lines at both ends are set aside on the raw
// text first and the table is one typed array over what is left; above a cell cap the diff goes
// by lines (split at lines unique to both texts when there are too many) and by words within
// each changed block, so only changed blocks are ever tokenized; a block still too large shows
// as removed and inserted whole.
import type { DiffRun } from '../types';

/** Cells of one table (4 bytes each): bounds the memory of one diff. */
export const DIFF_CELL_CAP = 4_000_000;

const TOKEN = /\s+|[A-Za-z0-9.,'%×/-]+|[\s\S]/gu;

export function tokenize(text: string | null | undefined): string[] {
  return text ? text.match(TOKEN) ?? [] : [];
}

type Kind = DiffRun['kind'];

function push(runs: DiffRun[], kind: Kind, text: string): void {
  if (text === '') return;
  const last = runs[runs.length - 1];
  if (last && last.kind === kind) last.text += text;
  else runs.push({ kind, text });
}

let table = new Uint32Array(0);

/** The exact walk over a and b (already known to fit the cap); one table kept between diffs. */
function lcsWalk(a: string[], b: string[], runs: DiffRun[]): void {
  const n = a.length;
  const m = b.length;
  const w = m + 1;
  if (table.length < (n + 1) * w) table = new Uint32Array(Math.min(DIFF_CELL_CAP, Math.max((n + 1) * w, 2 * table.length)));
  const L = table;
  // Only the last row and column are read before they are written.
  L.fill(0, n * w, (n + 1) * w);
  for (let i = n - 1; i >= 0; i--) {
    const row = i * w;
    const below = row + w;
    L[row + m] = 0;
    const ai = a[i];
    for (let j = m - 1; j >= 0; j--) {
      L[row + j] = ai === b[j] ? L[below + j + 1] + 1 : Math.max(L[below + j], L[row + j + 1]);
    }
  }
  // Tokens of one kind are gathered and joined once.
  let kind: Kind = 'eq';
  let run: string[] = [];
  const add = (k: Kind, token: string) => {
    if (k !== kind) {
      push(runs, kind, run.join(''));
      kind = k;
      run = [];
    }
    run.push(token);
  };
  let i = 0;
  let j = 0;
  while (i < n && j < m) {
    if (a[i] === b[j]) {
      add('eq', a[i]);
      i++;
      j++;
    } else if (L[(i + 1) * w + j] >= L[i * w + j + 1]) {
      add('del', a[i++]);
    } else {
      add('ins', b[j++]);
    }
  }
  while (i < n) add('del', a[i++]);
  while (j < m) add('ins', b[j++]);
  push(runs, kind, run.join(''));
}

/**
 * The shortest edit script by the greedy walk over diagonals, for two blocks that differ in few
 * tokens: time and memory grow with the number of edits, not with the product of the lengths.
 * Gives up (false) past `maxEdits`.
 */
function editWalk(a: string[], b: string[], runs: DiffRun[], maxEdits: number): boolean {
  const n = a.length;
  const m = b.length;
  const off = maxEdits + 1;
  const v = new Int32Array(2 * off + 1);
  const trace: Int32Array[] = [];
  let found = -1;
  for (let d = 0; d <= maxEdits && found < 0; d++) {
    trace.push(v.slice(off - d, off + d + 1));
    for (let k = -d; k <= d; k += 2) {
      // Deletion (a step right) wins a tie, as in the exact walk.
      let x = k === -d || (k !== d && v[off + k - 1] < v[off + k + 1]) ? v[off + k + 1] : v[off + k - 1] + 1;
      let y = x - k;
      while (x < n && y < m && a[x] === b[y]) {
        x++;
        y++;
      }
      v[off + k] = x;
      if (x >= n && y >= m) {
        found = d;
        break;
      }
    }
  }
  if (found < 0) return false;
  // Back from the end: each step of the script, last first.
  const steps: Array<[Kind, number, number]> = []; // kind, from, to (indices into a or b)
  let x = n;
  let y = m;
  for (let d = found; d > 0; d--) {
    const prev = trace[d]; // v as it stood before step d, over k = -(d-1)..d-1 at index k + d
    const at = (k: number) => prev[k + d];
    const k = x - y;
    const down = k === -d || (k !== d && at(k - 1) < at(k + 1));
    const pk = down ? k + 1 : k - 1;
    const px = at(pk);
    const py = px - pk;
    const sx = down ? px : px + 1; // where the diagonal run of this step starts
    if (x > sx) steps.push(['eq', sx, x]);
    steps.push(down ? ['ins', py, py + 1] : ['del', px, px + 1]);
    x = px;
    y = py;
  }
  if (x > 0) steps.push(['eq', 0, x]);
  for (let i = steps.length - 1; i >= 0; i--) {
    const [kind, from, to] = steps[i];
    push(runs, kind, (kind === 'ins' ? b : a).slice(from, to).join(''));
  }
  return true;
}

const fits = (n: number, m: number) => (n + 1) * (m + 1) <= DIFF_CELL_CAP;

/** How many tokens both start with. */
function commonStart(a: string[], b: string[]): number {
  let p = 0;
  while (p < a.length && p < b.length && a[p] === b[p]) p++;
  return p;
}

/** How many tokens both end with, within what follows their first `from`. */
function commonEnd(a: string[], b: string[], from = 0): number {
  let s = 0;
  while (s < a.length - from && s < b.length - from && a[a.length - 1 - s] === b[b.length - 1 - s]) s++;
  return s;
}

/** Common prefix as "eq"; the rest exactly when it fits, else by the coarser route. */
function diffTokens(a: string[], b: string[], runs: DiffRun[], coarse: (a: string[], b: string[], runs: DiffRun[]) => void): void {
  const p = commonStart(a, b);
  push(runs, 'eq', a.slice(0, p).join(''));
  const ra = p === 0 ? a : a.slice(p);
  const rb = p === 0 ? b : b.slice(p);
  if (fits(ra.length, rb.length)) {
    lcsWalk(ra, rb, runs);
    return;
  }
  // Too large for one table: the common suffix is set aside first.
  const s = commonEnd(ra, rb);
  const ma = ra.slice(0, ra.length - s);
  const mb = rb.slice(0, rb.length - s);
  if (fits(ma.length, mb.length)) lcsWalk(ma, mb, runs);
  else coarse(ma, mb, runs);
  push(runs, 'eq', ra.slice(ra.length - s).join(''));
}

function whole(a: string[], b: string[], runs: DiffRun[]): void {
  push(runs, 'del', a.join(''));
  push(runs, 'ins', b.join(''));
}

/**
 * Too many lines for one table: lines that occur once in each text and keep their order
 * (the longest increasing run of their positions) split both texts into pieces diffed alone.
 */
function anchored(a: string[], b: string[], runs: DiffRun[]): void {
  const seen = new Map<string, [number, number, number]>(); // line -> [count in a, count in b, index in b]
  a.forEach((l) => {
    const e = seen.get(l);
    if (e) e[0]++;
    else seen.set(l, [1, 0, -1]);
  });
  b.forEach((l, j) => {
    const e = seen.get(l);
    if (e) {
      e[1]++;
      e[2] = j;
    }
  });
  const pairs: Array<[number, number]> = [];
  a.forEach((l, i) => {
    const e = seen.get(l)!;
    if (e[0] === 1 && e[1] === 1) pairs.push([i, e[2]]);
  });
  // Longest increasing run of the b positions (patience sorting with back links).
  const tails: number[] = [];
  const back = new Int32Array(pairs.length).fill(-1);
  pairs.forEach(([, j], k) => {
    let lo = 0;
    let hi = tails.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (pairs[tails[mid]][1] < j) lo = mid + 1;
      else hi = mid;
    }
    if (lo > 0) back[k] = tails[lo - 1];
    tails[lo] = k;
  });
  const anchors: Array<[number, number]> = [];
  for (let k = tails.length ? tails[tails.length - 1] : -1; k >= 0; k = back[k]) anchors.push(pairs[k]);
  anchors.reverse();
  if (anchors.length === 0) return whole(a, b, runs);
  let i = 0;
  let j = 0;
  for (const [ai, bj] of [...anchors, [a.length, b.length] as [number, number]]) {
    diffTokens(a.slice(i, ai), b.slice(j, bj), runs, whole);
    if (ai < a.length) push(runs, 'eq', a[ai]);
    i = ai + 1;
    j = bj + 1;
  }
}

/** Middles up to this size are tokenized whole before the cap decides the route. */
const TOKENIZE_WHOLE_CHARS = 64_000;

/** A block this long is not split into words: its tokens would not fit one table anyway. */
const WORD_BLOCK_CHARS = 200_000;

/** Edits past this many in one block go to the table instead (the walk's memory grows with their square). */
const MAX_BLOCK_EDITS = 2000;

/** A changed block of a long text: its common ends set aside, then the walk over its few edits. */
function diffBlock(a: string[], b: string[], runs: DiffRun[]): void {
  const p = commonStart(a, b);
  const s = commonEnd(a, b, p);
  push(runs, 'eq', a.slice(0, p).join(''));
  const ma = a.slice(p, a.length - s);
  const mb = b.slice(p, b.length - s);
  if (!editWalk(ma, mb, runs, Math.min(ma.length + mb.length, MAX_BLOCK_EDITS))) {
    if (fits(ma.length, mb.length)) lcsWalk(ma, mb, runs);
    else whole(ma, mb, runs);
  }
  push(runs, 'eq', a.slice(a.length - s).join(''));
}

const splitLines = (text: string): string[] => text.match(/[^\n]*\n|[^\n]+/g) ?? [];

/** Lines (each with its newline) matched first; each changed block is diffed by words. */
function byLines(a: string, b: string, runs: DiffRun[]): void {
  const lineRuns: DiffRun[] = [];
  diffTokens(splitLines(a), splitLines(b), lineRuns, anchored);
  // A changed block is a "del" run, an "ins" run, or one followed by the other.
  for (let k = 0; k < lineRuns.length; k++) {
    const r = lineRuns[k];
    if (r.kind === 'eq') {
      push(runs, 'eq', r.text);
      continue;
    }
    let before = '';
    let after = '';
    if (r.kind === 'del') {
      before = r.text;
      if (lineRuns[k + 1]?.kind === 'ins') after = lineRuns[++k].text;
    } else {
      after = r.text;
    }
    if (before.length + after.length > WORD_BLOCK_CHARS) whole([before], [after], runs);
    else diffBlock(tokenize(before), tokenize(after), runs);
  }
}

/** Where the common lines at the start of both texts end (a line start in both). */
function commonLinesPrefix(a: string, b: string): number {
  const n = Math.min(a.length, b.length);
  let p = 0;
  while (p < n && a.charCodeAt(p) === b.charCodeAt(p)) p++;
  if (p === a.length && p === b.length) return p;
  return a.lastIndexOf('\n', p - 1) + 1;
}

/** How many characters of common whole lines end both texts (after `from`). */
function commonLinesSuffix(a: string, b: string, from: number): number {
  const n = Math.min(a.length, b.length) - from;
  let s = 0;
  while (s < n && a.charCodeAt(a.length - 1 - s) === b.charCodeAt(b.length - 1 - s)) s++;
  if (s === 0) return 0;
  // The common part starts mid-line unless a newline comes just before it in both texts.
  const start = a.length - s;
  if (a.charCodeAt(start - 1) === 10 && b.charCodeAt(b.length - s - 1) === 10) return s;
  const nl = a.indexOf('\n', start);
  return nl < 0 ? 0 : a.length - nl - 1;
}

export function wordDiff(before: string | null | undefined, after: string | null | undefined): DiffRun[] {
  const a = before ?? '';
  const b = after ?? '';
  const runs: DiffRun[] = [];
  const p = commonLinesPrefix(a, b);
  const s = commonLinesSuffix(a, b, p);
  push(runs, 'eq', a.slice(0, p));
  const ma = a.slice(p, a.length - s);
  const mb = b.slice(p, b.length - s);
  // A short middle is tokenized whole: its tokens may fit one table for an exact diff.
  if (ma.length + mb.length <= TOKENIZE_WHOLE_CHARS) {
    diffTokens(tokenize(ma), tokenize(mb), runs, (ta, tb, out) => byLines(ta.join(''), tb.join(''), out));
  } else {
    byLines(ma, mb, runs);
  }
  push(runs, 'eq', a.slice(a.length - s));
  return runs;
}
