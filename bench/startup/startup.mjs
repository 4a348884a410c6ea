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
const startQuorel = async () => {
  const dir = mkdtempSync(join(tmpdir(), 'bench-q-'));
  try {
    return await once(join(repo, 'build', 'quorel'), ['--data-dir', dir], { QUOREL_REPORT_LOAD: '1' });
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
};
const startBare = async () => {
  const dir = mkdtempSync(join(tmpdir(), 'bench-b-'));
  try {
    return await once(join(repo, 'build', 'bench', 'bare_webkit'), [dir], {});
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
};
for (let i = 0; i < runs + 1; i += 1) {
  // Which one starts first alternates, so that neither always finds the other's pages warm.
  let q;
  let b;
  if (i % 2) {
    q = await startQuorel();
    b = await startBare();
  } else {
    b = await startBare();
    q = await startQuorel();
  }
  if (i === 0) continue; // warm-up
  quorel.push(q);
  bare.push(b);
}
// A ratio per pair, each pair run minutes apart from the next: the machine's load moves both alike.
const msRatio = median(quorel.map((r, i) => r.ms / bare[i].ms));
const kibRatio = median(quorel.map((r, i) => r.kib / bare[i].kib));
const qms = median(quorel.map((r) => r.ms));
const bms = median(bare.map((r) => r.ms));
const qmb = median(quorel.map((r) => r.kib)) / 1024;
const bmb = median(bare.map((r) => r.kib)) / 1024;
console.log(`cold start to load-finished (median of ${runs}): quorel ${qms.toFixed(0)} ms, bare WebKitGTK ${bms.toFixed(0)} ms; median ratio per pair ${msRatio.toFixed(2)}×`);
console.log(`memory PSS (median): quorel ${qmb.toFixed(0)} MB, bare WebKitGTK ${bmb.toFixed(0)} MB; median ratio per pair ${kibRatio.toFixed(2)}×`);
