// The word diff of the review screens: tokens, a longest common subsequence, deletion winning
// ties. A pasted report can be long, so the table is one typed array over the part after the
// common prefix, and above a cell cap the diff goes by lines first (split at lines unique to both
// texts when there are too many) and by words within each changed block; a block still too large
// shows as removed and inserted whole.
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

/** The exact walk over a[lo..] and b[lo..] (tokens already known to fit the cap). */
function lcsWalk(a: string[], b: string[], runs: DiffRun[]): void {
  const n = a.length;
  const m = b.length;
  const w = m + 1;
  const L = new Uint32Array((n + 1) * w);
  for (let i = n - 1; i >= 0; i--) {
    for (let j = m - 1; j >= 0; j--) {
      L[i * w + j] = a[i] === b[j] ? L[(i + 1) * w + j + 1] + 1 : Math.max(L[(i + 1) * w + j], L[i * w + j + 1]);
    }
  }
  let i = 0;
  let j = 0;
  while (i < n && j < m) {
    if (a[i] === b[j]) {
      push(runs, 'eq', a[i]);
      i++;
      j++;
    } else if (L[(i + 1) * w + j] >= L[i * w + j + 1]) {
      push(runs, 'del', a[i++]);
    } else {
      push(runs, 'ins', b[j++]);
    }
  }
  while (i < n) push(runs, 'del', a[i++]);
  while (j < m) push(runs, 'ins', b[j++]);
}

const fits = (n: number, m: number) => (n + 1) * (m + 1) <= DIFF_CELL_CAP;

/** Common prefix as "eq"; the rest exactly when it fits, else by the coarser route. */
function diffTokens(a: string[], b: string[], runs: DiffRun[], coarse: (a: string[], b: string[], runs: DiffRun[]) => void): void {
  let p = 0;
  while (p < a.length && p < b.length && a[p] === b[p]) p++;
  push(runs, 'eq', a.slice(0, p).join(''));
  const ra = p === 0 ? a : a.slice(p);
  const rb = p === 0 ? b : b.slice(p);
  if (fits(ra.length, rb.length)) {
    lcsWalk(ra, rb, runs);
    return;
  }
  // Too large for one table: the common suffix is set aside first.
  let s = 0;
  while (s < ra.length && s < rb.length && ra[ra.length - 1 - s] === rb[rb.length - 1 - s]) s++;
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

/** A block this long is not split into words: its tokens would not fit one table anyway. */
const WORD_BLOCK_CHARS = 200_000;

/** Lines (each with its newline) matched first; each changed block is diffed by words. */
function byLines(a: string[], b: string[], runs: DiffRun[]): void {
  const lines = (tokens: string[]) => tokens.join('').match(/[^\n]*\n|[^\n]+/g) ?? [];
  const lineRuns: DiffRun[] = [];
  diffTokens(lines(a), lines(b), lineRuns, anchored);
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
    else diffTokens(tokenize(before), tokenize(after), runs, whole);
  }
}

export function wordDiff(before: string | null | undefined, after: string | null | undefined): DiffRun[] {
  const runs: DiffRun[] = [];
  diffTokens(tokenize(before), tokenize(after), runs, byLines);
  return runs;
}
