// Typing into the real executable's two report surfaces, reports of about 1 KB, 10 KB and 100 KB:
// the main window's report editor (the archive's rich-text editor) and the floater's report
// panel. From a key reaching the X server to the page's next frame after its input. The floors,
// measured in the same page and interleaved round by round: a plain contenteditable holding the
// same markup under the same styles; and, for the report editor, the same rich-text library used
// bare (bare_editor.mjs, bundled from the installed packages and mounted beside it). Prints the
// medians and their ratios per size, and the load average at the start and the end.
// Usage: node bench/startup/editor_typing.mjs [keys per round] [rounds]
//   (needs a build; starts Xvfb when no DISPLAY; the stand-ins take their usual ports, so on a
//   shared machine run it in a network namespace of its own:
//   unshare -n -- sh -c 'ip link set lo up && node bench/startup/editor_typing.mjs')
// SIZES=1000,100000 picks the report sizes; SURFACES=editor or SURFACES=panel one surface;
// COMPARE=/path/to/quorel runs another executable (a build of main) after this one at each size;
// BREAKDOWN=1 prints, for each round of the editor, the plain floor and the bare one, per key, in
// ms: keydown to beforeinput, its handlers, from there to the input, the input's handlers, the
// microtasks they queued, the selection change's handlers, the key's whole task, from
// beforeinput's handlers to the frame callback, the frame, and from beforeinput to the key
// release and its handlers.
import { launchStandins } from '../../standin/launch.mjs';
import { execFileSync, spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { join } from 'node:path';
import { build } from 'vite';
import { loadavg } from 'node:os';
import { binary, currentDisplay, floaterWindow, repo, signIn, sleep, startApp, stopApp, waitFor, xkeys } from '../../tests/e2e/harness.mjs';
import { seedUsers } from '../../standin/seed.mjs';
import { dictateInFloater, scriptReportStream } from './floater_session.mjs';

const KEYS = Number(process.argv[2] || 12);
const ROUNDS = Number(process.argv[3] || 4);
const SIZES = (process.env.SIZES || '1000,10000,100000').split(',').map(Number);
const SURFACES = (process.env.SURFACES || 'editor,panel').split(',');

// A report as the back-end writes them: sections, labelled lines with bold, blank lines, a table.
function reportOf(size) {
  const parts = ['CT ABDOMEN AND PELVIS WITH CONTRAST', '', 'HISTORY:', 'Abdominal pain.', '', 'FINDINGS:'];
  const organs = ['Liver', 'Gallbladder', 'Pancreas', 'Spleen', 'Kidneys', 'Adrenals', 'Bowel', 'Bladder'];
  for (let i = 0; parts.join('\n').length < size - 120; i += 1) {
    const organ = organs[i % organs.length];
    if (i % 25 === 12) parts.push('', 'Site | Finding | Measurement', `${organ} | cyst | ${i} mm`, `${organ} segment ${i} | **nodule** | 4 mm`, '');
    else if (i % 9 === 8) parts.push('');
    else parts.push(`${organ}: normal size and attenuation, no **focal lesion** in segment ${i}, margins smooth.`);
  }
  parts.push('', 'IMPRESSION:', 'No acute abnormality.');
  return parts.join('\n');
}

// The floater's panel: a dictation, Alt+C, the scripted report in the editable panel.
async function openPanel(app, standins, report) {
  await dictateInFloater(app, { attempts: 3, timeout: 15000, what: 'dictation' });
  await scriptReportStream(standins, [
    { event: 'report_id', data: { report_id: '$REPORT_ID' } },
    { event: 'node_complete', node: 'format_and_store', data: { restructure_report: report } },
    { event: 'done', data: { report_id: '$REPORT_ID' } },
  ]);
  await sleep(500);
  await xkeys(['alt+c']);
  await waitFor(
    async () => app.exec(`const el = document.querySelector('.styled-report-content');
      return !!el && el.isContentEditable && el.textContent.includes('No acute abnormality')`),
    { timeout: 30000, what: 'the editable report' },
  );
  await sleep(2500); // the save, the versions and the validation settle
  return { surface: '.styled-report-content', line: '.report-body-line' };
}

// The main window's report editor: the report stored for the radiologist, opened from the archive.
async function openEditor(app, standins, report) {
  const [main] = await app.handles();
  await signIn(app, 'radiologist@quorel.test', 'radiologist-pass');
  const rad = seedUsers.find((u) => u.role === 'radiologist');
  const login = await fetch(`${standins.urls.identity}/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword?key=k`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email: rad.email, password: rad.password, returnSecureToken: true }),
  });
  const token = (await login.json()).idToken;
  const stored = await fetch(`${standins.urls.backend}/api/v2/reports`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
    body: JSON.stringify({ title: 'CT Abdomen', transcript: 'ct abdomen', age: 50, gender: 'female', restructure_report: report, diagnosis_tags: [] }),
  });
  const id = (await stored.json()).report_id;
  // The floater opens by itself and may take the keyboard: the main window gets it back.
  await floaterWindow(app, main);
  await app.switchTo(main);
  const env = { ...process.env, DISPLAY: currentDisplay() };
  const win = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Quorel$'], { env }).toString().trim().split('\n')[0];
  execFileSync('xdotool', ['windowfocus', '--sync', win], { env });
  await app.click(await waitFor(() => app.find("//button[@aria-label='Reports']", 'xpath'), { what: 'the Reports item' }));
  await app.click(await waitFor(() => app.find(`[data-report-row="${id}"] td:nth-child(2) div`), { timeout: 15000, what: 'the report row' }));
  await waitFor(async () => app.exec("return !!document.querySelector('[data-report-body]')?.textContent.includes('No acute abnormality')"), {
    timeout: 30000,
    what: 'the report in the editor',
  });
  await sleep(2500); // the versions and the templates settle
  await waitFor(() => app.exec('return document.hasFocus()'), { what: 'the main window focused' });
  return { surface: '[data-report-body]', line: ':scope > p' };
}

// The bare editor's script, bundled once from the installed packages as a production build.
let bareScript = null;
async function bareEditorScript() {
  if (bareScript) return bareScript;
  const out = await build({
    configFile: false,
    logLevel: 'silent',
    root: repo,
    mode: 'production',
    define: { 'process.env.NODE_ENV': '"production"' },
    build: { write: false, minify: true, lib: { entry: join(repo, 'bench', 'startup', 'bare_editor.mjs'), formats: ['iife'], name: 'bareEditor' } },
  });
  bareScript = (Array.isArray(out) ? out[0] : out).output[0].code;
  return bareScript;
}

// Mounts the bare editor beside the report editor, hidden, and checks that it shows the same markup.
async function mountBare(app, editorSel) {
  await app.exec(await bareEditorScript());
  await app.exec(
    `const editor = document.querySelector(arguments[0]);
    const box = document.createElement('div');
    box.id = 'typing-bare-box';
    box.style.display = 'none';
    editor.after(box);
    window.__mountBareEditor(editor, box, { id: 'typing-bare', className: editor.className, 'data-report-body': '' });`,
    [editorSel],
  );
  const [a, b] = await waitFor(
    () => app.exec(`const b = document.getElementById('typing-bare')?.innerHTML;
      return b ? [document.querySelector(arguments[0]).innerHTML, b] : null;`, [editorSel]),
    { what: 'the bare editor' },
  );
  if (a !== b) {
    const at = [...a].findIndex((c, i) => c !== b[i]);
    throw new Error(`the bare editor's markup differs at ${at}: ${a.slice(at - 80, at + 80)} | ${b.slice(at - 80, at + 80)}`);
  }
}

// A loaded machine may miss the floater's first dictation: the executable starts again, twice at most.
async function typingRun(standins, which, size, program = binary, tries = 3) {
  // The speech stand-in's turns go on across connections: each start hears its first turn.
  standins.speech.reset();
  const app = await startApp({ env: { QUOREL_MEDIA_PERMISSION: 'allow', QUOREL_MOCK_CAPTURE: '1' }, program });
  const report = reportOf(size);
  let opened;
  try {
    opened = await (which === 'editor' ? openEditor : openPanel)(app, standins, report);
  } catch (err) {
    await stopApp(app);
    if (tries <= 1) throw err;
    console.log(`    (${err.message}; starting again)`);
    return typingRun(standins, which, size, program, tries - 1);
  }
  try {
    const { surface, line: lineSel } = opened;
    const markupBytes = await app.exec(`return document.querySelector('${surface}').innerHTML.length`);
    const editorSel = `${surface}:not(#typing-floor):not(#typing-bare)`;
    const bare = which === 'editor';

    // The floor: a plain contenteditable beside the editor, same classes and style, same markup.
    // Timed from the key's beforeinput: the rich-text editor takes the key there, and no input follows.
    await app.exec(
      `const editor = document.querySelector(arguments[0]);
      const floor = document.createElement('div');
      floor.className = editor.className;
      floor.style.cssText = editor.style.cssText;
      if (editor.dataset.reportBody !== undefined) floor.dataset.reportBody = '';
      floor.id = 'typing-floor';
      floor.contentEditable = 'true';
      floor.spellcheck = false;
      floor.innerHTML = editor.innerHTML;
      floor.style.display = 'none';
      editor.after(floor);
      window.__frames = [];
      window.__downs = [];
      document.addEventListener('keydown', () => window.__downs.push(performance.timeOrigin + performance.now()), true);
      window.__parts = [];
      const t = () => performance.timeOrigin + performance.now();
      // Runs fn in a task of its own behind those already queued. One channel for all: a channel
      // a key leaves open stays alive, and the page's frames grew slower with every one of them.
      const channel = new MessageChannel();
      const posted = [];
      channel.port1.onmessage = () => posted.shift()();
      const post = (fn) => { posted.push(fn); channel.port2.postMessage(0); };
      let cur = null;
      window.addEventListener('beforeinput', () => {
        const part = { in0: t() };
        cur = part;
        // Runs once the key's task, its microtasks (a framework's render) included, is over.
        post(() => { part.task = t(); });
      }, true);
      window.addEventListener('beforeinput', () => { cur.in1 = t(); }, false);
      window.addEventListener('input', () => { if (cur) cur.i0 = t(); }, true);
      window.addEventListener('input', () => {
        const part = cur;
        if (!part) return;
        part.i1 = t();
        // After the microtasks the input's handlers queued (a framework's render among them).
        queueMicrotask(() => queueMicrotask(() => queueMicrotask(() => { part.i2 = t(); })));
      }, false);
      window.addEventListener('selectionchange', () => { if (cur && cur.s0 === undefined) cur.s0 = t(); }, true);
      document.addEventListener('selectionchange', () => { if (cur && cur.s1 === undefined) cur.s1 = t(); });
      window.addEventListener('keyup', () => { if (cur) cur.up0 = t(); }, true);
      window.addEventListener('keyup', () => { if (cur) cur.up1 = t(); }, false);
      document.addEventListener('beforeinput', () => requestAnimationFrame(() => {
        // After the frame's rendering update: a message posted from the frame callback.
        const part = cur;
        part.raf = t();
        post(() => { window.__frames.push(t()); part.frame = t(); window.__parts.push(part); });
      }), true);`,
      [editorSel],
    );

    const tool = spawn(join(repo, 'build', 'bench', 'xtype_at'), ['e'], {
      env: { ...process.env, DISPLAY: currentDisplay() },
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    const lines = createInterface({ input: tool.stdout })[Symbol.asyncIterator]();
    if ((await lines.next()).value !== 'ready') throw new Error('xtype_at did not start');

    if (bare) await mountBare(app, editorSel);
    const kinds = bare ? ['editor', 'floor', 'bare'] : ['editor', 'floor'];
    const sels = { editor: editorSel, floor: '#typing-floor', bare: '#typing-bare' };
    const results = Object.fromEntries(kinds.flatMap((k) => [[k, []], [`${k}InPage`, []]]));
    const els = Object.fromEntries(await Promise.all(kinds.map(async (k) => [k, await app.find(sels[k])])));
    for (let round = 0; round < ROUNDS; round += 1) {
      // Each takes each place in the order in turn.
      for (const which of kinds.map((_, i) => kinds[(i + round) % kinds.length])) {
        // Show the one to type into, click it, and put the caret at the end of a line halfway.
        await app.exec(
          `const [which, editorSel] = arguments;
           const boxes = {
             editor: document.querySelector(editorSel),
             floor: document.getElementById('typing-floor'),
             bare: document.getElementById('typing-bare-box'),
           };
           for (const [k, el] of Object.entries(boxes)) if (el) el.style.display = k === which ? '' : 'none';`,
          [which, editorSel],
        );
        await app.click(els[which]);
        await app.exec(
          `const el = document.querySelector(arguments[0]);
           el.focus();
           const lines = el.querySelectorAll(arguments[1]);
           const line = lines[lines.length >> 1];
           line.scrollIntoView({ block: 'center' });
           const w = document.createTreeWalker(line, NodeFilter.SHOW_TEXT);
           let last = null;
           for (let n = w.nextNode(); n; n = w.nextNode()) last = n;
           const r = document.createRange();
           r.setStart(last, last.length);
           r.collapse(true);
           const sel = getSelection();
           sel.removeAllRanges();
           sel.addRange(r);`,
          [sels[which], lineSel],
        );
        await sleep(300);
        await app.exec('window.__frames = []; window.__downs = []; window.__parts = []');
        const sent = [];
        for (let k = 0; k < KEYS; k += 1) {
          tool.stdin.write('\n');
          sent.push(Number((await lines.next()).value));
          // Keys apart by more than the slowest frame, off the frame rate's beat; the page is
          // asked only after that, so asking takes nothing from the frame.
          await sleep(150 + Math.random() * 40);
          await waitFor(async () => (await app.exec('return window.__frames.length')) > k, { timeout: 5000, step: 50, what: 'the frame after the key' });
        }
        const [frames, downs, parts] = await app.exec('return [window.__frames, window.__downs, window.__parts]');
        if (process.env.BREAKDOWN) {
          const ms = (x) => (x === undefined || Number.isNaN(x) ? null : Math.round(x));
          console.log(which, JSON.stringify(parts.map((p, k) => [p.in0 - downs[k], p.in1 - p.in0, p.i0 - p.in1, p.i1 - p.i0, p.i2 - p.i1, p.s1 - p.s0, p.task - p.in0, p.raf - p.in1, p.frame - p.raf, p.up0 - p.in1, p.up1 - p.up0].map(ms))));
        }
        results[which].push(...sent.map((at, k) => frames[k] - at));
        results[`${which}InPage`].push(...downs.map((at, k) => frames[k] - at));
      }
    }
    tool.stdin.end();
    const typed = await app.exec(
      `return arguments[0].map((sel) => document.querySelector(sel).textContent.split('e'.repeat(${KEYS})).length - 1)`,
      [kinds.map((k) => sels[k])],
    );
    if (typed.some((n) => n < 1)) throw new Error(`the keys did not reach each of ${kinds}: ${typed}`);
    return { size: report.length, markupBytes, ...results };
  } finally {
    await stopApp(app);
  }
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[s.length >> 1] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const NAMES = { editor: "the main window's report editor", panel: "the floater's report panel" };
const load = () => loadavg().map((x) => x.toFixed(1)).join(' ');
const standins = await launchStandins({});
try {
  console.log(`load average at the start: ${load()}`);
  console.log(`Typing at the end of a line halfway down the report, medians of ${KEYS * ROUNDS} keys each: from the key ` +
    "at the X server, and from the page's keydown, to the next frame after its input:");
  const p90 = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length * 0.9)];
  const figure = (xs) => `${median(xs).toFixed(1)} ms (p90 ${p90(xs).toFixed(1)})`;
  for (const which of SURFACES) {
    console.log(`${NAMES[which]}:`);
    for (const size of SIZES) {
      for (const [label, program] of [['', binary], ...(process.env.COMPARE ? [[' (COMPARE)', process.env.COMPARE]] : [])]) {
        const r = await typingRun(standins, which, size, program);
        const kb = (r.size / 1000).toFixed(r.size < 10000 ? 1 : 0);
        console.log(`  ${kb.padStart(5)} KB report (${Math.round(r.markupBytes / 1000)} KB markup)${label}:`);
        for (const [what, key] of [['key to frame:    ', ''], ['keydown to frame:', 'InPage']]) {
          const ed = r[`editor${key}`];
          const ratio = (floor) => `${(median(ed) / median(floor)).toFixed(2)}×`;
          let out = `    ${what} editor ${figure(ed)}, plain contenteditable ${figure(r[`floor${key}`])}`;
          if (r.bare) out += `, bare library ${figure(r[`bare${key}`])}`;
          out += r.bare ? `; ${ratio(r[`floor${key}`])} the plain, ${ratio(r[`bare${key}`])} the bare` : `, ${ratio(r[`floor${key}`])}`;
          console.log(out);
        }
      }
    }
  }
} finally {
  await standins.stop();
  console.log(`load average at the end: ${load()}`);
}
