// Memory with both windows open after sign-in (PSS of the host and its WebKit processes) and the
// sign-in page's CPU while it sits idle (focused and untouched, and unfocused), for the real executable beside two bare WebKitGTK
// windows on one context (the floor), alternating runs. The memory floor paints as the host does
// without a GPU: both views painting on the CPU, the main one in one piece, the see-through one
// composited on the software GL; the pair as WebKit paints by default, both composited, beside it.
// Usage: node bench/startup/signin.mjs [runs] [--detail] [--memory] (--memory: no CPU figures)
//   (needs a build; starts Xvfb when no DISPLAY; the stand-ins take their default ports)
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { appPid, cpuPercent, descendants, processTable } from './process_cpu.mjs';
import { currentDisplay, ensureDisplay, launchDefaultStandins, repo, sleep, startApp, stopApp, waitFor } from '../../tests/e2e/harness.mjs';

const runs = Number(process.argv.find((a) => /^\d+$/.test(a)) || 3);
const detail = process.argv.includes('--detail');
const memoryOnly = process.argv.includes('--memory');
const idleSeconds = 10;
const settleMs = 4000;
// The pages' first full collection after sign-in comes some 10 s after it: read again once it is
// over, for the memory the windows keep.
const settledMs = 20000;

// PSS, the private part of it (what no other process shares) and its anonymous part, in KiB. The
// shared libraries' pages divide among every process that maps them, so a process's PSS moves
// with what else runs; its anonymous memory (heaps, JIT code, buffers) does not.
function rollup(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const field = (name) => Number(text.match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm'))?.[1] ?? 0);
    return { pss: field('Pss'), own: field('Private_Clean') + field('Private_Dirty'), anon: field('Pss_Anon') };
  } catch {
    return { pss: 0, own: 0, anon: 0 };
  }
}

function memory(pid) {
  const table = processTable();
  const parts = descendants(pid, table).map((p) => ({ comm: table.get(p)?.comm ?? '?', ...rollup(p) }));
  const sum = (key) => parts.reduce((s, p) => s + p[key], 0);
  return { kib: sum('pss'), own: sum('own'), anon: sum('anon'), parts };
}

const display = () => ({ ...process.env, DISPLAY: currentDisplay(), GDK_BACKEND: 'x11' });
const mb = (kib) => (kib / 1024).toFixed(0);
const breakdown = (parts) => parts.map((p) => `${p.comm} ${mb(p.pss)} (anonymous ${mb(p.anon)})`).join(', ');

// Two bare windows, loaded and settled; "moving" runs one 10 px square in the main one,
// "painted" paints the main one in one piece.
async function startBare(...flags) {
  const dir = mkdtempSync(join(tmpdir(), 'bench-pair-'));
  const child = spawn(join(repo, 'build', 'bench', 'bare_webkit_pair'), [dir, ...flags], {
    env: display(),
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const stop = () => {
    for (const pid of descendants(child.pid).reverse()) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        /* gone */
      }
    }
    rmSync(dir, { recursive: true, force: true });
  };
  try {
    let loads = 0;
    await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('bare pair: no load-finished')), 20000);
      child.stdout.on('data', (d) => {
        loads += String(d).split('load-finished').length - 1;
        if (loads >= 2) {
          clearTimeout(timer);
          resolve();
        }
      });
    });
    await sleep(settleMs);
  } catch (e) {
    stop();
    throw e;
  }
  return { pid: child.pid, stop };
}

async function bareCpu(moving) {
  const bare = await startBare(...(moving ? ['moving'] : []));
  try {
    return await cpuPercent(bare.pid, idleSeconds);
  } finally {
    bare.stop();
  }
}


// Another window takes the focus, as when the user turns to another program; it holds it until stopped.
async function focusElsewhere() {
  const dir = mkdtempSync(join(tmpdir(), 'bench-focus-'));
  const other = spawn(join(repo, 'build', 'bench', 'bare_webkit'), [dir], { env: display(), stdio: 'ignore' });
  const id = await waitFor(() => {
    try {
      return execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(other.pid)], {
        env: display(),
        encoding: 'utf8',
        stdio: ['ignore', 'pipe', 'ignore'],
      })
        .trim()
        .split('\n')[0];
    } catch {
      return null;
    }
  }, { what: 'the other window' });
  execFileSync('xdotool', ['windowfocus', '--sync', id], { env: display(), stdio: 'ignore' });
  return () => {
    other.kill('SIGKILL');
    rmSync(dir, { recursive: true, force: true });
  };
}

const backdropState = (app) =>
  app.exec(
    `return { focus: document.hasFocus(), visible: document.visibilityState,
      running: document.getAnimations().filter((a) => a.playState === 'running').length }`,
  );

async function quorel() {
  const app = await startApp();
  try {
    const pid = await waitFor(() => appPid(app.dataDir), { what: 'the app process' });
    // A first start opens the onboarding journey; its "Log in" leads to the sign-in page.
    await waitFor(async () => (await app.url()).endsWith('/onboarding'), { what: 'the onboarding page' });
    await app.click(await waitFor(() => app.find("//button[normalize-space()='Log in']", 'xpath')));
    await waitFor(() => app.find('#login-email'), { what: 'the sign-in form' });
    let cpuMoving = NaN;
    let cpuPaused = NaN;
    let moving = {};
    let paused = {};
    if (!memoryOnly) {
      // Focused and untouched: the backdrop drifts for a few seconds after it shows, then rests.
      await waitFor(async () => (await backdropState(app)).running === 0, { what: 'the backdrop at rest', timeout: 20000 });
      await sleep(1000);
      moving = await backdropState(app);
      cpuMoving = await cpuPercent(pid, idleSeconds);
      const release = await focusElsewhere();
      try {
        await sleep(1000);
        paused = await backdropState(app);
        cpuPaused = await cpuPercent(pid, idleSeconds);
      } finally {
        release();
      }
      await waitFor(async () => (await backdropState(app)).focus, { what: 'the focus back' });
    }
    const onSignIn = memory(pid);
    // A computer that has asked for the microphone and holds no journey belongs to a user who
    // is past onboarding: signing in leads straight to the workspace.
    await app.exec(`localStorage.removeItem('quor_journey_v1');
      localStorage.setItem('microphone_permission_requested', 'true');`);
    await app.type(await app.find('#login-email'), 'radiologist@quorel.test');
    await app.type(await app.find('#login-password'), 'radiologist-pass');
    await app.click(await app.find('button[type=submit]'));
    await waitFor(async () => !(await app.url()).endsWith('/auth'), { what: 'leaving /auth' });
    await waitFor(async () => new URL(await app.url()).pathname === '/', { what: 'the workspace' });
    await waitFor(async () => (await app.handles()).length === 2, { what: 'the floater window' });
    await sleep(settleMs);
    // The floor beside it, measured at the same moment: the shared libraries' pages divide among
    // whatever else runs on the machine, so PSS read minutes apart is not comparable.
    const own = memory(pid);
    const ownAt = Date.now();
    const floor = async (...flags) => {
      const bare = await startBare(...flags);
      try {
        return memory(bare.pid);
      } finally {
        bare.stop();
      }
    };
    const painted = await floor('painted');
    const composited = await floor();
    await sleep(Math.max(0, settledMs - settleMs - (Date.now() - ownAt)));
    const settled = memory(pid);
    return { cpuMoving, cpuPaused, moving, paused, onSignIn, ...own, settled, bare: painted, composited };
  } finally {
    await stopApp(app);
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];


await ensureDisplay();
const standins = await launchDefaultStandins({ timeout: 10 * 60000 });
const q = [];
const idle = [];
const moving = [];
try {
  for (let i = 0; i < runs; i += 1) {
    if (!memoryOnly) {
        idle.push(await bareCpu(false));
        moving.push(await bareCpu(true));
    }
    const r = await quorel();
    q.push(r);
    if (detail && !memoryOnly) {
      console.log(`run ${i + 1}: sign-in page focused ${JSON.stringify(r.moving)} ${r.cpuMoving.toFixed(1)} % ` +
        `(bare, one square moving ${moving[i].toFixed(1)} %); unfocused ${JSON.stringify(r.paused)} ${r.cpuPaused.toFixed(1)} % (bare ${idle[i].toFixed(1)} %)`);
    }
    if (detail) {
      console.log(`  on the sign-in page ${mb(r.onSignIn.kib)} MB: ${breakdown(r.onSignIn.parts)}`);
      console.log(`  after sign-in ${mb(r.kib)} MB (private ${mb(r.own)}): ${breakdown(r.parts)}`);
      console.log(`  ${settledMs / 1000} s after sign-in ${mb(r.settled.kib)} MB (private ${mb(r.settled.own)}): ${breakdown(r.settled.parts)}`);
      console.log(`  bare pair beside it, main view painted in one piece ${mb(r.bare.kib)} MB (private ${mb(r.bare.own)}): ${breakdown(r.bare.parts)}`);
      console.log(`  bare pair, both composited ${mb(r.composited.kib)} MB (private ${mb(r.composited.own)}): ${breakdown(r.composited.parts)}`);
    }
  }
} finally {
  await standins.stop();
}
const ratio = (a, f) => (f > 0 ? `${(a / f).toFixed(2)}x` : 'floor 0');
const qk = median(q.map((r) => r.kib));
const bk = median(q.map((r) => r.bare.kib));
const qOwn = median(q.map((r) => r.own));
const bOwn = median(q.map((r) => r.bare.own));
const qPaused = median(q.map((r) => r.cpuPaused));
const bIdle = median(idle);
const qMoving = median(q.map((r) => r.cpuMoving));
const bMoving = median(moving);
const states = (key) => [...new Set(q.map((r) => `${r[key].running} running, focused ${r[key].focus}`))].join('; ');
const ck = median(q.map((r) => r.composited.kib));
const cOwn = median(q.map((r) => r.composited.own));
const qAnon = median(q.map((r) => r.anon));
const bAnon = median(q.map((r) => r.bare.anon));
console.log(`both windows after sign-in, PSS (median of ${runs}): quorel ${mb(qk)} MB, two bare WebKitGTK windows painted as the host paints ${mb(bk)} MB (${ratio(qk, bk)}); ` +
  `private memory ${mb(qOwn)} MB and ${mb(bOwn)} MB (${ratio(qOwn, bOwn)}); ` +
  `anonymous ${mb(qAnon)} MB and ${mb(bAnon)} MB (${ratio(qAnon, bAnon)}); ` +
  `the bare pair both composited ${mb(ck)} MB (${ratio(qk, ck)}), private ${mb(cOwn)} MB (${ratio(qOwn, cOwn)})`);
const sk = median(q.map((r) => r.settled.kib));
const sOwn = median(q.map((r) => r.settled.own));
const sAnon = median(q.map((r) => r.settled.anon));
console.log(`the same ${settledMs / 1000} s after sign-in, once the pages' first full collection is over: quorel ${mb(sk)} MB (${ratio(sk, bk)}); ` +
  `private ${mb(sOwn)} MB (${ratio(sOwn, bOwn)}); anonymous ${mb(sAnon)} MB (${ratio(sAnon, bAnon)})`);
if (memoryOnly) process.exit(0);
console.log(`sign-in page idle ${idleSeconds} s, window unfocused (backdrop paused; ${states('paused')}): ` +
  `quorel ${qPaused.toFixed(1)} % of one core, two bare windows ${bIdle.toFixed(1)} % (${ratio(qPaused, bIdle)})`);
console.log(`sign-in page idle ${idleSeconds} s, window focused and untouched (backdrop at rest after its opening motion; ${states('moving')}): ` +
  `quorel ${qMoving.toFixed(1)} % of one core, two bare windows with one 10 px square moving ${bMoving.toFixed(1)} % (${ratio(qMoving, bMoving)})`);
