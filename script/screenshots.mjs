#!/usr/bin/env node
// Takes the README's screenshots from the real executable (under Xvfb) against the stand-ins and
// their seeded data, driving the windows as a user does. Writes docs/*.png.
//
//   node script/screenshots.mjs [set…]     (no set: all of them, one after another)
//
// Sets: floater, workspace, library, onboarding, qc, insights. Each starts its own stand-ins and
// its own executable on a fresh data folder.
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { crc32, deflateSync, inflateSync } from 'node:zlib';
import {
  currentDisplay,
  floaterWindow,
  launchDefaultStandins,
  repo,
  signIn,
  sleep,
  startApp,
  stopApp,
  waitFor,
  xkey,
  xkeys,
} from '../tests/e2e/harness.mjs';

const docs = join(repo, 'docs');
const MOCK_CAPTURE = { QUOREL_MEDIA_PERMISSION: 'allow', QUOREL_MOCK_CAPTURE: '1' };

// A rectangle of an 8-bit RGB or RGBA PNG (what the driver's screenshots are), as a new PNG.
function cropPng(png, box) {
  let width, height, type, depth, interlace;
  const data = [];
  for (let at = 8; at < png.length; ) {
    const size = png.readUInt32BE(at);
    const kind = png.toString('latin1', at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + size);
    if (kind === 'IHDR') [width, height, depth, type, interlace] = [body.readUInt32BE(0), body.readUInt32BE(4), body[8], body[9], body[12]];
    if (kind === 'IDAT') data.push(body);
    at += 12 + size;
  }
  if (depth !== 8 || (type !== 2 && type !== 6) || interlace !== 0) throw new Error('unexpected screenshot format');
  const bpp = type === 6 ? 4 : 3;
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * bpp;
  const rows = Buffer.alloc(height * stride);
  // Undo the per-row filters.
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const src = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const out = rows.subarray(y * stride, (y + 1) * stride);
    const up = y > 0 ? rows.subarray((y - 1) * stride, y * stride) : Buffer.alloc(stride);
    for (let i = 0; i < stride; i++) {
      const a = i >= bpp ? out[i - bpp] : 0;
      const b = up[i];
      const c = i >= bpp ? up[i - bpp] : 0;
      const p = a + b - c;
      const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const pred = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      out[i] = (src[i] + pred) & 255;
    }
  }
  const x0 = Math.max(0, Math.floor(box.x));
  const y0 = Math.max(0, Math.floor(box.y));
  const w = Math.min(width - x0, Math.ceil(box.width));
  const h = Math.min(height - y0, Math.ceil(box.height));
  const cropped = Buffer.alloc(h * (w * bpp + 1));
  for (let y = 0; y < h; y++) rows.copy(cropped, y * (w * bpp + 1) + 1, (y0 + y) * stride + x0 * bpp, (y0 + y) * stride + (x0 + w) * bpp);
  const chunk = (kind, body) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(body.length, 0);
    head.write(kind, 4, 'latin1');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), body])) >>> 0, 0);
    return Buffer.concat([head, body, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr.set([8, type, 0, 0, 0], 8);
  return Buffer.concat([png.subarray(0, 8), chunk('IHDR', ihdr), chunk('IDAT', deflateSync(cropped)), chunk('IEND', Buffer.alloc(0))]);
}

// What each set's steps use: the session, its stand-ins and a few page helpers.
function tools(app, standins) {
  const text = () => app.exec('return document.body.innerText');
  return {
    app,
    standins,
    text,
    until: (pattern, opts = {}) => waitFor(async () => pattern.test(await text()), { timeout: 20000, what: String(pattern), ...opts }),
    button: (label) => waitFor(() => app.find(`//button[normalize-space()="${label}"]`, 'xpath'), { timeout: 20000, what: `the button "${label}"` }),
    press: async (label) => app.click(await waitFor(() => app.find(`//button[normalize-space()="${label}"]`, 'xpath'), { timeout: 20000, what: `the button "${label}"` })),
    css: (selector, opts = {}) => waitFor(() => app.find(selector), { timeout: 20000, what: selector, ...opts }),
    attr: (selector, name) => app.exec(`return document.querySelector(${JSON.stringify(selector)})?.getAttribute(${JSON.stringify(name)}) ?? null`),
    // Lets transitions and late paints settle, then writes the current window's picture, or only
    // the box of the element `selector` names (a window that covers the screen).
    shot: async (name, settle = 800, selector = null) => {
      await sleep(settle);
      let png = Buffer.from(await app.cmd('GET', '/screenshot'), 'base64');
      if (selector) {
        const box = await app.exec(
          `const r = document.querySelector(arguments[0]).getBoundingClientRect(), k = devicePixelRatio;
           return { x: r.left * k, y: r.top * k, width: r.width * k, height: r.height * k };`,
          [selector],
        );
        png = cropPng(png, box);
      }
      writeFileSync(join(docs, `${name}.png`), png);
      console.log(`docs/${name}.png`);
    },
  };
}

// The sign-in page, then the radiologist's floater: collapsed, dictating, the report with a
// validation mark, and the mark's card.
async function floaterSet(t) {
  const { app, standins, shot } = t;
  const [main] = await app.handles();
  await sleep(1500);
  await app.exec(`localStorage.setItem('quor_has_account', 'true'); location.href = '/auth'`);
  await t.css('#login-email');
  await shot('sign-in', 1500);
  await app.exec(`location.href = '/onboarding'`);
  await signIn(app, 'radiologist@quorel.test', 'radiologist-pass');
  await app.switchTo(await floaterWindow(app, main));
  await sleep(1500);
  await t.until(/Ready/);
  await shot('floater-collapsed');
  // A lesion without its size, so the validator marks a line of the report.
  standins.speech.setDefault({
    steps: [
      { afterFrames: 3, partial: 'CT brain plain' },
      { afterFrames: 8, final: 'CT brain plain. 45 year old male. Small lesion in the left frontal lobe. No midline shift.' },
    ],
  });
  await xkeys(['alt', 'alt'], 150);
  await t.until(/no midline shift/i);
  await shot('floater-expanded', 0);
  await sleep(800);
  await xkey('alt+c');
  await t.until(/IMPRESSION/, { timeout: 30000 });
  const marked = "[...document.querySelectorAll('.styled-report-content [data-flag-id]')].find((e) => /Small lesion/.test(e.innerText))";
  await waitFor(() => app.exec(`return !!${marked}`), { timeout: 20000, what: 'the marked line' });
  await shot('floater-report', 1500);
  const line = await app.exec(`const r = ${marked}.getBoundingClientRect(); return { x: r.left + Math.min(40, r.width / 2), y: r.top + r.height / 2 };`);
  const win = await app.rect();
  const pointer = (x, y) => execFileSync('xdotool', ['mousemove', String(Math.round(win.x + x)), String(Math.round(win.y + y))], { env: { ...process.env, DISPLAY: currentDisplay() } });
  pointer(line.x - 30, line.y - 200);
  pointer(line.x, line.y);
  await waitFor(() => app.exec("return document.querySelector('.report-flag-pop') !== null"), { what: "the mark's card" });
  await shot('floater-card', 500);
}

// The radiologist's main window: the dashboard, the reports archive, a report with versions in
// the editor, and settings.
async function workspaceSet(t) {
  const { app, standins, shot } = t;
  const [main] = await app.handles();
  await signIn(app, 'radiologist@quorel.test', 'radiologist-pass');
  await floaterWindow(app, main);
  await app.switchTo(main);
  await t.until(/System Overview/);
  await t.css('table tbody tr');
  await shot('dashboard', 1500);

  await app.click(await t.css('[data-testid=sidebar] [data-item=reports]'));
  await t.until(/Reports Archive/);
  await t.css('[data-report-row]');
  await shot('reports-archive', 1200);

  // The newest listed report that was edited into more than one version.
  const listed = await app.exec("return [...document.querySelectorAll('[data-report-row]')].map((r) => Number(r.getAttribute('data-report-row')))");
  const versions = standins.backend.db.prepare('SELECT report_id, COUNT(*) AS n FROM report_versions GROUP BY report_id HAVING n > 1').all();
  const id = listed.find((r) => versions.some((v) => v.report_id === r));
  if (!id) throw new Error('no listed report has versions');
  await app.click(await app.find(`[data-report-row="${id}"] td:nth-child(2) div`));
  await t.css('[data-report-body] .report-section-header');
  const label = await waitFor(() => app.find("//button[starts-with(normalize-space(), 'Versions (')]", 'xpath'), { what: 'the versions button' });
  await app.click(label);
  await t.css('[data-versions-panel] [data-version]');
  await shot('report-editor', 1000);

  await app.click(await t.css('[data-testid=sidebar] [data-item=settings]'));
  await t.css("[data-chord-card='floater']");
  await shot('settings', 1200);
}

// The library: the template list, the template editor and the macros page.
async function librarySet(t) {
  const { app, shot } = t;
  const [main] = await app.handles();
  await signIn(app, 'radiologist@quorel.test', 'radiologist-pass');
  await app.switchTo(main);
  await app.click(await t.css('[data-testid=sidebar] [data-item=library_templates]'));
  await app.click(await waitFor(() => app.find("//button[@role='tab'][normalize-space()='System Templates']", 'xpath'), { what: 'the system tab' }));
  await t.until(/of \d+ templates/);
  await shot('library-templates');
  await app.click(await app.find('[data-template-id]'));
  await t.css('[data-testid=template-kept-note]');
  await shot('library-template-editor');
  await t.press('Close');
  await sleep(600);
  await app.click(await app.find("//button[@role='tab'][normalize-space()='Smart Macros']", 'xpath'));
  await t.until(/of \d+ macros/);
  await shot('library-macros');
}

// A new user's journey on a fresh data folder: the first screen with a name entered, then the
// sandbox's report after real Alt taps and the speech stand-in's dictation.
async function onboardingSet(t) {
  const { app, standins, shot } = t;
  await waitFor(async () => new URL(await app.url()).pathname === '/onboarding', { timeout: 20000, what: 'the journey' });
  await app.type(await t.css('input[aria-label="Your name"]'), 'Dr. Asha');
  await t.press('General radiology');
  await t.button("Let's begin, Dr. Asha");
  await shot('onboarding-identity', 1000);
  await t.press("Let's begin, Dr. Asha");
  await t.until(/personal record for cases in a day/);
  await t.press('10–20');
  await app.click(await t.css('input[type=range]'));
  await xkey('Right');
  await t.press("Let's try Quorel");
  standins.speech.setDefault({
    steps: [
      { afterFrames: 3, partial: '52 year old male' },
      { afterFrames: 8, final: '52 year old male CT chest small calcified granuloma in the right upper lobe' },
    ],
  });
  await t.until(/How you talk to Tessaly|Allow access/i);
  if (/Allow access/.test(await t.text())) await t.press('Allow access');
  await t.press('Got it');
  await waitFor(async () => (await t.attr('[data-testid=sandbox]', 'data-step')) === 'dictate', { what: 'the dictate step' });
  await sleep(500);
  await xkeys(['alt', 'alt'], 150);
  await waitFor(async () => (await t.attr('[data-testid=sandbox-pill]', 'data-phase')) === 'listening', { timeout: 10000, what: 'recording' });
  await waitFor(async () => Number(await t.attr('[data-testid=teleprompter-text]', 'data-read')) >= 8, { timeout: 20000, what: 'the teleprompter' });
  await xkey('alt');
  await waitFor(async () => (await t.attr('[data-testid=sandbox]', 'data-step')) === 'generate', { timeout: 10000, what: 'stopped' });
  await sleep(300);
  await xkey('alt+c');
  await waitFor(async () => (await t.attr('[data-testid=sandbox]', 'data-step')) === 'report', { timeout: 15000, what: 'the report' });
  await t.until(/Step 1 of 6/i);
  await shot('onboarding-sandbox-report', 1500);
}

const QC_SOURCE = [
  'CT CHEST PLAIN',
  '',
  'HISTORY:',
  'Chronic cough.',
  '',
  'FINDINGS:',
  'Lungs are clear. No pleural effusion. Mediastinal nodes are not enlarged.',
  '',
  'IMPRESSION:',
  'No significant abnormality.',
].join('\n');
const QC_CORRECTION = 'Add an 8 mm right upper lobe nodule. The impression should mention an indeterminate pulmonary nodule.';

const toClipboard = (value, type) =>
  new Promise((ok, fail) => {
    const c = spawn('xclip', ['-selection', 'clipboard', ...(type ? ['-t', type] : []), '-i'], { env: { ...process.env, DISPLAY: currentDisplay() }, stdio: ['pipe', 'ignore', 'ignore'] });
    c.once('error', fail);
    c.stdin.end(value, ok);
  });

// The QC reviewer: the dashboard, the workbench with a correction's diff, and the QC floater in
// report mode with the sections the correction changed.
async function qcSet(t) {
  const { app, shot } = t;
  const [main] = await app.handles();
  await signIn(app, 'qc@quorel.test', 'qc-reviewer-pass', { landing: '/qc-dashboard' });
  const floater = await floaterWindow(app, main);
  await app.switchTo(main);
  await t.css('[data-card=total] [data-value]');
  await t.css('[data-card=recent] tbody tr[data-review]');
  await shot('qc-dashboard', 1200);

  await app.click(await t.css('[data-testid=sidebar] [data-item=qc_review]'));
  const box = await t.css('#qc-source');
  await toClipboard(QC_SOURCE);
  await app.click(box);
  await app.type(box, '\uE009v\uE000');
  await app.exec(`document.querySelector('#qc-age').focus()`);
  await app.type(await app.find('#qc-age'), '58');
  await app.type(await app.find('#qc-study'), 'CT Chest Plain');
  await app.type(await app.find('#qc-correction'), QC_CORRECTION);
  await t.press('Generate edits');
  await t.css('[data-section=IMPRESSION] textarea');
  await t.press('Diff');
  await shot('qc-review');

  // The report to check is copied from a page, as the reviewer copies it from the reporting
  // system, and pasted with the floater's own button.
  await app.click(await t.css('#qc-source'));
  await app.type(await app.find('#qc-source'), '\uE009a\uE000');
  await app.type(await app.find('#qc-source'), '\uE009c\uE000');
  await app.switchTo(floater);
  await app.click(await t.css('[data-floater=qc] .collapsed-pill'));
  const paste = await t.css('[data-testid=qc-paste]');
  const pasted = async () => {
    await app.click(paste);
    await waitFor(async () => /pasted|empty|blocked/.test((await t.attr('[data-testid=qc-paste]', 'title')) ?? ''), { what: 'the paste' });
    return t.attr('[data-testid=qc-paste]', 'title');
  };
  let title = await pasted();
  if (!/pasted/.test(title)) {
    console.log(`the copy from the page did not reach the floater's paste (${title}); trying xclip's text/plain`);
    await toClipboard(QC_SOURCE, 'text/plain;charset=utf-8');
    title = await pasted();
  }
  if (!/pasted/.test(title)) throw new Error(`the QC floater's paste: ${title}`);
  await app.type(await t.css('[data-testid=qc-correction]'), QC_CORRECTION);
  await app.click(await t.css('button[aria-label="Generate edits"]:not([disabled])'));
  await t.css('[data-testid=qc-floater-section][data-changed=true]', { timeout: 30000 });
  // In report mode the floater's window covers the screen around its panel.
  await shot('qc-floater-report', 1200, '[data-floater=qc] .report-mode-panel');
}

// The administrator's insights: each tab with its figures, and a user's drawer.
async function insightsSet(t) {
  const { app, shot } = t;
  await signIn(app, 'admin@quorel.test', 'admin-pass');
  await app.click(await t.css('[data-testid=sidebar] [data-item=insights]'));
  await t.css('[data-panel=clickhouse] [data-table=leaderboard] tbody tr');
  await shot('insights-qc-team', 1200);
  await app.click(await app.find('[data-tab=tessaly]'));
  await t.css('[data-panel=tessaly] [data-heatmap]');
  await shot('insights-reviews', 1200);
  await app.click(await app.find('[data-tab=impact]'));
  await t.css('[data-panel=impact] [data-table=impact-users] tbody tr', { timeout: 30000 });
  await waitFor(async () => /%$/.test((await app.exec(`return document.querySelector('[data-kpi="Avg Tessaly fidelity"] [data-kpi-value]')?.textContent ?? ''`)) ?? ''), {
    timeout: 30000,
    what: 'the fidelity figure',
  });
  await shot('insights-impact', 1200);
  await app.click(await app.find('[data-table=impact-users] tbody tr[data-row]:not([data-low-sample]) td'));
  await t.css('[data-user-drawer] [data-trend-chart]');
  await t.css('[data-user-drawer] [data-table=user-reviews]');
  await shot('insights-user-drawer', 1200);
}

const SETS = {
  floater: { run: floaterSet, env: MOCK_CAPTURE },
  workspace: { run: workspaceSet },
  library: { run: librarySet },
  onboarding: { run: onboardingSet, env: MOCK_CAPTURE },
  qc: { run: qcSet },
  insights: { run: insightsSet },
};

const asked = process.argv.slice(2);
for (const name of asked) if (!SETS[name]) throw new Error(`unknown set "${name}"; sets: ${Object.keys(SETS).join(', ')}`);
mkdirSync(docs, { recursive: true });
let failed = false;
for (const name of asked.length ? asked : Object.keys(SETS)) {
  const standins = await launchDefaultStandins();
  let app;
  try {
    app = await startApp({ env: SETS[name].env ?? {} });
    await SETS[name].run(tools(app, standins));
  } catch (e) {
    failed = true;
    console.error(`${name}: ${e.stack ?? e}`);
  } finally {
    if (app) await stopApp(app);
    await standins.stop();
  }
}
process.exit(failed ? 1 : 0);
