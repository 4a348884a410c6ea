// CPU time of a process and its descendants, read from /proc.
import { readFileSync, readdirSync } from 'node:fs';
import { sleep } from '../../tests/e2e/harness.mjs';

const ticksPerSecond = 100; // USER_HZ on Linux

export function processTable() {
  const table = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const rest = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      table.set(Number(entry), {
        ppid: Number(rest[1]),
        ticks: Number(rest[11]) + Number(rest[12]),
        comm: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')),
      });
    } catch {
      /* gone */
    }
  }
  return table;
}

export function descendants(pid, table = processTable()) {
  const out = [pid];
  for (let i = 0; i < out.length; i += 1) {
    for (const [child, p] of table) if (p.ppid === out[i]) out.push(child);
  }
  return out;
}

// CPU time of the process tree over `seconds`, in per cent of one core.
export async function cpuPercent(pid, seconds) {
  const ticks = () => {
    const table = processTable();
    return descendants(pid, table).reduce((s, p) => s + (table.get(p)?.ticks ?? 0), 0);
  };
  const t0 = performance.now();
  const before = ticks();
  await sleep(seconds * 1000);
  const used = (ticks() - before) / ticksPerSecond;
  return (100 * used) / ((performance.now() - t0) / 1000);
}

// The executable started on `dataDir` by the e2e harness.
export function appPid(dataDir) {
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const argv = readFileSync(`/proc/${name}/cmdline`, 'utf8').split('\0');
      const i = argv.indexOf('--data-dir');
      if (i >= 0 && argv[i + 1] === dataDir && argv.includes('--automation')) return Number(name);
    } catch {
      /* gone */
    }
  }
  return null;
}
