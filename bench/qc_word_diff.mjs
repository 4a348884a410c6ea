// The QC word diff on two 30 KB reports differing in 5 % of their words, and on two 1 MB texts
// the same way: prints the median time of a few runs, the peak resident memory and how much of
// each text the diff marks as changed.
//   node bench/qc_word_diff.mjs [rounds]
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
rmSync(dir, { recursive: true, force: true });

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

for (const [label, bytes] of [['30 KB', 30_000], ['1 MB', 1_000_000]]) {
  const [a, b] = pair(bytes);
  const times = [];
  let runs;
  for (let r = 0; r < rounds; r++) {
    const t0 = performance.now();
    runs = wordDiff(a, b);
    times.push(performance.now() - t0);
  }
  times.sort((x, y) => x - y);
  const changed = runs.filter((r) => r.kind === 'del').reduce((n, r) => n + r.text.length, 0);
  const ok = runs.filter((r) => r.kind !== 'ins').map((r) => r.text).join('') === a && runs.filter((r) => r.kind !== 'del').map((r) => r.text).join('') === b;
  console.log(
    `${label}: median ${times[Math.floor(times.length / 2)].toFixed(1)} ms (min ${times[0].toFixed(1)}, max ${times.at(-1).toFixed(1)}), ` +
      `${runs.length} runs, ${((100 * changed) / a.length).toFixed(1)} % of the text marked removed, texts rebuilt: ${ok}, ` +
      `peak RSS so far ${(process.resourceUsage().maxRSS / 1024).toFixed(0)} MB`,
  );
}
