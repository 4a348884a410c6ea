// The floater's memory over a working session: generation after generation of a typed report
// (pill, dictation box, Alt+C, the report in report mode, Next case back to the pill), the PSS
// of the floater's web process and of the whole app read once the floater is back to the pill.
// The figure after the first generation is the floor.
// Usage: node bench/startup/floater_generations.mjs [generations]   (30 by default; needs a
// build; starts Xvfb when no DISPLAY; the stand-ins take their default ports)
import { readFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { pathToFileURL } from 'node:url';
import { appPid, descendants, processTable } from './process_cpu.mjs';
import { launchDefaultStandins, openDictationBox, signIn, sleep, startApp, stopApp, waitFor, xkey } from '../../tests/e2e/harness.mjs';

const generations = Number(process.argv.find((a) => /^\d+$/.test(a)) || 30);
const settleMs = 3000;

const pss = (pid) => {
  try {
    return Number(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m)?.[1] ?? 0);
  } catch {
    return 0;
  }
};
const webProcesses = (pid) => {
  const table = processTable();
  return descendants(pid, table).filter((p) => table.get(p)?.comm.startsWith('WebKitWebProces'));
};
const mb = (kib) => (kib / 1024).toFixed(1);


// Rows of PSS (KiB) read after each generation, generation 0 being the pill before the first.
export async function runGenerations(standins, { generations, program, env } = {}) {
  const app = await startApp({ program, env });
  const rows = [];
  try {
    const pid = await waitFor(() => appPid(app.dataDir), { what: 'the app process' });
    const [main] = await app.handles();
    await waitFor(async () => /\/(onboarding|auth)$/.test(await app.url()), { what: 'the entry route' });
    const before = new Set(webProcesses(pid));
    await signIn(app, 'radiologist@quorel.test', 'radiologist-pass');
    const floater = await waitFor(async () => (await app.handles()).find((h) => h !== main), { what: 'the floater window' });
    await app.switchTo(floater);
    const floaterPid = await waitFor(() => webProcesses(pid).find((p) => !before.has(p)), { what: "the floater's web process" });
    const text = () => app.exec('return document.body.innerText');
    await waitFor(async () => /Ready/.test(await text()), { what: 'the pill' });
    await sleep(settleMs);
    const read = (n) => {
      const all = descendants(pid).reduce((s, p) => s + pss(p), 0);
      rows.push({ n, floater: pss(floaterPid), all });
    };
    read(0);
    for (let n = 1; n <= generations; n += 1) {
      const box = await openDictationBox(app);
      await sleep(600);
      await app.type(box, `CT brain plain, 45 year old male, case ${n}. Small old infarct in the left frontal lobe.`);
      await sleep(300);
      xkey('alt+c');
      const next = await waitFor(async () => {
        const b = await app.find("//button[normalize-space()='Next case']", 'xpath').catch(() => null);
        const ready = b && (await app.exec(`return /IMPRESSION/.test(document.body.innerText) &&
          !document.evaluate("//button[normalize-space()='Next case']", document, null, 9, null).singleNodeValue.disabled`));
        return ready ? b : null;
      }, { timeout: 40000, what: `report ${n}` });
      await app.click(next);
      await waitFor(async () => /Ready/.test(await text()), { what: 'the pill again' });
      await sleep(settleMs);
      read(n);
    }
  } finally {
    await stopApp(app);
  }
  return rows;
}

export function printGenerations(rows, label = '') {
  const first = rows.find((r) => r.n === 1);
  const last = rows[rows.length - 1];
  const shown = rows.filter((r) => r.n <= 1 || r.n % 5 === 0 || r === last);
  console.log(`${label}after generation  floater web process  whole app (PSS, MB)`);
  for (const r of shown) console.log(`${String(r.n).padStart(16)}  ${mb(r.floater).padStart(19)}  ${mb(r.all).padStart(9)}`);
  console.log(`${label}the floater's web process after ${last.n} generations ${mb(last.floater)} MB, after the first ${mb(first.floater)} MB ` +
    `(${(last.floater / first.floater).toFixed(2)}x); the whole app ${mb(last.all)} MB and ${mb(first.all)} MB (${(last.all / first.all).toFixed(2)}x); ` +
    `load ${loadavg().map((l) => l.toFixed(1)).join(' ')} on ${cpus().length} cores`);
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const standins = await launchDefaultStandins({ timeout: 10 * 60000 });
  try {
    printGenerations(await runGenerations(standins, { generations }));
  } finally {
    await standins.stop();
  }
}
