// The QC reviewer's see-through floater in the real executable leaves nothing behind on screen:
// once an edit streamed at a real back-end's pace replaces the correction form and the panel's
// editing layout, the panel shows only the edited report, with and without a compositing manager,
// over a backdrop of one known colour. It must equal the same panel drawn afresh (minimised to the
// form and opened again, the window is sized anew and paints it from nothing) and, uncomposited,
// the page's own rendering.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import {
  BACKDROP,
  coverWithBackdrop,
  currentDisplay,
  differingPixels,
  floaterWindow,
  launchDefaultStandins,
  offerClipboard,
  screenRows,
  signIn,
  sleep,
  startApp,
  stopApp,
  waitFor,
} from './harness.mjs';

let standins;
let app;
let owner;
const xenv = () => ({ ...process.env, DISPLAY: currentDisplay() });
const attr = (css, name) => app.exec(`return document.querySelector(${JSON.stringify(css)})?.getAttribute(${JSON.stringify(name)}) ?? null`);
const value = (css) => app.exec(`return document.querySelector(${JSON.stringify(css)})?.value ?? null`);
const settle = () => sleep(1500);

before(async () => {
  standins = await launchDefaultStandins();
  app = await startApp();
  const [mainHandle] = await app.handles();
  await signIn(app, 'qc@quorel.test', 'qc-reviewer-pass', { landing: '/qc-dashboard' });
  await coverWithBackdrop(app);
  await app.switchTo(await floaterWindow(app, mainHandle));
  await app.click(await waitFor(() => app.find('[data-floater=qc] .collapsed-pill'), { timeout: 20000, what: 'the QC pill' }));
  await waitFor(() => app.find('[data-testid=qc-correction]'), { what: 'the correction form' });
});
after(async () => {
  owner?.kill();
  if (app) await stopApp(app);
  if (standins) await standins.stop();
});

// A rectangle of the page in screen pixels, `inset` inside its border and rounded corners.
async function onScreen(css, inset) {
  const r = await app.exec(`const r = document.querySelector(${JSON.stringify(css)}).getBoundingClientRect();
    return { x: Math.round(r.x), y: Math.round(r.y), w: Math.round(r.width), h: Math.round(r.height) }`);
  const win = await app.rect();
  return { x: win.x + r.x + inset, y: win.y + r.y + inset, w: r.w - 2 * inset, h: r.h - 2 * inset };
}
// The page's own rendering of a rectangle of its viewport (WebDriver's screenshot), over black.
async function pageRows({ x, y, w, h }) {
  const png = await Promise.race([app.cmd('GET', '/screenshot'), sleep(20000).then(() => Promise.reject(new Error("the page's snapshot did not answer")))]);
  const raw = execFileSync('convert', ['png:-', '-depth', '8', 'rgb:-'], { input: Buffer.from(png, 'base64'), maxBuffer: 64 * 1024 * 1024 });
  const width = await app.exec('return window.innerWidth');
  const rows = [];
  for (let j = y; j < y + h; j++) rows.push(raw.subarray((j * width + x) * 3, (j * width + x + w) * 3));
  return rows;
}
const backdropPixels = (rows) => differingPixels(rows, rows.map((row) => row.map((_, i) => BACKDROP[i % 3])));

const SOURCE = ['CT CHEST PLAIN', '', 'FINDINGS:', 'Lungs are clear. No pleural effusion.', '', 'IMPRESSION:', 'No significant abnormality.'].join('\n');
const CORRECTION = 'Add a 4 mm nodule in the right lower lobe.';

async function reviewAndCompare(what, { composited }) {
  owner?.kill();
  owner = await offerClipboard(SOURCE, 'UTF8_STRING');
  await app.click(await app.find('[data-testid=qc-paste]'));
  await waitFor(async () => (await attr('[data-testid=qc-paste]', 'title')) === 'Source report pasted — click to replace', { what: `${what}: the pasted source` });
  await app.type(await app.find('[data-testid=qc-correction]'), CORRECTION);
  await waitFor(async () => (await value('[data-testid=qc-correction]')) === CORRECTION, { what: `${what}: the typed correction` });
  const form = await app.rect();

  // A second between the stream's events, so the panel's editing layout is on screen a while.
  const paced = await fetch(`${standins.urls.backend}/api/test/faults/qc`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ route: 'edit-report-stream', delayMs: 1000 }),
  });
  assert.equal(paced.status, 200);
  await app.click(await app.find("[aria-label='Generate edits']"));
  await waitFor(() => app.find('[data-testid=qc-floater-streaming]'), { timeout: 10000, what: `${what}: the editing layout` });
  await waitFor(async () => (await value('[data-section=FINDINGS] textarea')) === 'Lungs are clear. No pleural effusion. A 4 mm nodule in the right lower lobe.', {
    timeout: 20000,
    what: `${what}: the edited report`,
  });
  await waitFor(async () => !/Saving/.test(await app.exec('return document.querySelector("[data-testid=qc-floater-subtitle]").textContent')), { what: `${what}: the automatic save` });
  await settle();
  const panel = await onScreen('.report-mode-panel', 4);
  const shown = screenRows(panel);
  assert.ok(backdropPixels(shown) > 0.9 * panel.w * panel.h, `${what}: the panel is on screen where the page has it`);
  const left = backdropPixels(screenRows({ x: form.x, y: form.y, w: form.width, h: form.height }));
  assert.equal(left, 0, `${what}: ${left} pixels of the correction form are still on screen`);

  await app.click(await app.find("[aria-label='Minimize to corrections']"));
  await app.click(await waitFor(() => app.find("[aria-label='Open edited report']"), { what: `${what}: the form again` }));
  await waitFor(() => app.find('[data-section=FINDINGS] textarea'), { what: `${what}: the report again` });
  await settle();
  assert.deepEqual(await onScreen('.report-mode-panel', 4), panel, `${what}: the panel opens where it was`);
  // A caret may blink in one of them, and an icon's edges come out a shade apart: a few dozen
  // pixels. What the editing layout left behind was thousands, a tile the window lost a quarter
  // million.
  const again = screenRows(panel);
  const stale = differingPixels(shown, again);
  assert.ok(stale < 200, `${what}: ${stale} pixels of the panel differ from the same panel drawn afresh`);
  if (!composited) {
    // Uncomposited, the X server shows the window's pixels as they are: the page's over black.
    const win = await app.rect();
    const own = differingPixels(again, await pageRows({ ...panel, x: panel.x - win.x, y: panel.y - win.y }));
    assert.ok(own < 200, `${what}: ${own} pixels of the panel differ from the page's own rendering`);
  }

  await app.click(await app.find("[aria-label='Start a new review']"));
  await waitFor(async () => (await attr('[data-testid=qc-paste]', 'title')) === 'Paste source report', { what: `${what}: the new review's form` });
}

test("the QC floater's edited report replaces its form and editing layout on screen, without and with a compositing manager", async () => {
  await reviewAndCompare('no compositing manager', { composited: false });
  const compositor = spawn('xcompmgr', [], { env: xenv(), stdio: 'ignore' });
  try {
    await sleep(1500);
    await reviewAndCompare('with xcompmgr', { composited: true });
  } finally {
    compositor.kill();
  }
});
