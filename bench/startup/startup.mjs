// Cold start to the main page's load-finished, and memory (PSS of the process and its WebKit
// children), for the real executable beside a bare WebKitGTK window, alternating runs.
// Usage: node bench/startup/startup.mjs [runs]   (needs a build; starts Xvfb when no DISPLAY)
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ensureDisplay, repo } from '../../tests/e2e/harness.mjs';

const runs = Number(process.argv[2] || 5);

function descendants(pid) {
  const parents = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      parents.set(Number(entry), ppid);
    } catch {
      /* gone */
    }
  }
  const out = [pid];
  for (let i = 0; i < out.length; i += 1) {
    for (const [child, parent] of parents) if (parent === out[i]) out.push(child);
  }
  return out;
}

function pssKiB(pids) {
  let total = 0;
  for (const pid of pids) {
    try {
      const m = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m);
      if (m) total += Number(m[1]);
    } catch {
      /* gone */
    }
  }
  return total;
}

function once(cmd, args, env) {
  return new Promise((resolve, reject) => {
    const t0 = performance.now();
    const child = spawn(cmd, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'ignore'] });
    let out = '';
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`${cmd}: no load-finished`));
    }, 20000);
    child.stdout.on('data', async (d) => {
      out += d;
      if (!out.includes('load-finished')) return;
      const ms = performance.now() - t0;
      clearTimeout(timer);
      out = '';
      await new Promise((r) => setTimeout(r, 1500)); // let the processes settle
      const kib = pssKiB(descendants(child.pid));
      for (const pid of descendants(child.pid).reverse()) {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {
          /* gone */
        }
      }
      resolve({ ms, kib });
    });
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

await ensureDisplay();
const quorel = [];
const bare = [];
for (let i = 0; i < runs + 1; i += 1) {
  const d1 = mkdtempSync(join(tmpdir(), 'bench-q-'));
  const d2 = mkdtempSync(join(tmpdir(), 'bench-b-'));
  const q = await once(join(repo, 'build', 'quorel'), ['--data-dir', d1], { QUOREL_REPORT_LOAD: '1' });
  const b = await once(join(repo, 'build', 'bench', 'bare_webkit'), [d2], {});
  rmSync(d1, { recursive: true, force: true });
  rmSync(d2, { recursive: true, force: true });
  if (i === 0) continue; // warm-up
  quorel.push(q);
  bare.push(b);
}
const qms = median(quorel.map((r) => r.ms));
const bms = median(bare.map((r) => r.ms));
const qmb = median(quorel.map((r) => r.kib)) / 1024;
const bmb = median(bare.map((r) => r.kib)) / 1024;
console.log(`cold start to load-finished (median of ${runs}): quorel ${qms.toFixed(0)} ms, bare WebKitGTK ${bms.toFixed(0)} ms (${((qms / bms - 1) * 100).toFixed(1)} %)`);
console.log(`memory PSS (median): quorel ${qmb.toFixed(0)} MB, bare WebKitGTK ${bmb.toFixed(0)} MB (${((qmb / bmb - 1) * 100).toFixed(1)} %)`);
