// The QC word diff on two texts of 30 KB, 300 KB and 1 MB differing in 5 % of their words:
// prints the median time of a few runs, how much of each text the diff marks as changed and the
// peak resident memory, then how the time grows with the size and, as the floor, git's own word
// diff of the same two texts from files, timed in the same run.
//   node bench/qc_word_diff.mjs [rounds]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import ts from 'typescript';

const rounds = Number(process.argv[2] ?? 5);
const source = readFileSync(new URL('../web/qc/rules/wordDiff.ts', import.meta.url), 'utf8');
const dir = mkdtempSync(join(tmpdir(), 'qc-diff-bench-'));
const file = join(dir, 'wordDiff.mjs');
writeFileSync(file, ts.transpileModule(source, { compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 } }).outputText);
const { wordDiff } = await import(file);

let seed = 7;
const random = () => ((seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0) / 2 ** 32);
const VOCAB = 'the liver spleen kidney measures normal size echotexture no focal lesion seen mild hepatomegaly cyst of mm cm right left lobe segment with without calcification wall thickening duct dilated'.split(' ');

/** A report of about `bytes` characters in lines of 12–20 words, and a copy with 5 % of the words replaced. */
function pair(bytes) {
  const a = [];
  const b = [];
  let size = 0;
  while (size < bytes) {
    const n = 12 + Math.floor(random() * 9);
    const wa = [];
    const wb = [];
    for (let i = 0; i < n; i++) {
      const w = VOCAB[Math.floor(random() * VOCAB.length)];
      wa.push(w);
      wb.push(random() < 0.05 ? VOCAB[Math.floor(random() * VOCAB.length)] + 'x' : w);
    }
    const la = wa.join(' ') + '.';
    a.push(la);
    b.push(wb.join(' ') + '.');
    size += la.length + 1;
  }
  return [a.join('\n'), b.join('\n')];
}

const median = (times) => [...times].sort((x, y) => x - y)[Math.floor(times.length / 2)];

/** git's word diff of the two texts (the process and its output included). */
function gitWordDiff(a, b) {
  writeFileSync(join(dir, 'a.txt'), a);
  writeFileSync(join(dir, 'b.txt'), b);
  const t0 = performance.now();
  try {
    execFileSync('git', ['diff', '--no-index', '--no-color', '--word-diff=porcelain', 'a.txt', 'b.txt'], { cwd: dir, maxBuffer: 1 << 28 });
  } catch (e) {
    if (e.status !== 1) throw e; // 1: the texts differ
  }
  return performance.now() - t0;
}

const perKb = [];
for (const [label, bytes] of [['30 KB', 30_000], ['300 KB', 300_000], ['1 MB', 1_000_000]]) {
  const [a, b] = pair(bytes);
  const times = [];
  const gitTimes = [];
  let runs;
  // Rounds alternate between the two so that the machine's load falls on both alike.
  for (let r = 0; r < rounds; r++) {
    const t0 = performance.now();
    runs = wordDiff(a, b);
    times.push(performance.now() - t0);
    gitTimes.push(gitWordDiff(a, b));
  }
  const changed = runs.filter((r) => r.kind === 'del').reduce((n, r) => n + r.text.length, 0);
  const ok = runs.filter((r) => r.kind !== 'ins').map((r) => r.text).join('') === a && runs.filter((r) => r.kind !== 'del').map((r) => r.text).join('') === b;
  const ms = median(times);
  const git = median(gitTimes);
  perKb.push(ms / (a.length / 1000));
  console.log(
    `${label}: median ${ms.toFixed(1)} ms (min ${Math.min(...times).toFixed(1)}, max ${Math.max(...times).toFixed(1)}), ` +
      `git's word diff ${git.toFixed(1)} ms, ratio ${(ms / git).toFixed(2)}; ` +
      `${runs.length} runs, ${((100 * changed) / a.length).toFixed(1)} % of the text marked removed, texts rebuilt: ${ok}, ` +
      `peak RSS so far ${(process.resourceUsage().maxRSS / 1024).toFixed(0)} MB`,
  );
}
console.log(`time per KB at 1 MB against 30 KB: ${(perKb[2] / perKb[0]).toFixed(2)}× (at 300 KB ${(perKb[1] / perKb[0]).toFixed(2)}×)`);
rmSync(dir, { recursive: true, force: true });
