// The QC reviewer in the real executable against the stand-ins on their default ports: the
// dashboard shows what the stand-in computes from the stored reviews, the floater opens as the
// QC reviewer's pill, and in it: paste from the X clipboard, a typed correction continued by
// dictation through the push-to-talk key, Generate, the changed sections, and Copy onto the X
// clipboard; then a second patient's report pasted after that result starts a review of its own.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { currentDisplay, floaterWindow, launchDefaultStandins, signIn, startApp, stopApp, waitFor, xkey } from './harness.mjs';
import { seededToken } from '../../standin/tests/seeded.mjs';
import { storedQcRequest } from '../../standin/backend/routes/qc.mjs';

let standins;
let app;
let mainHandle;
let floaterHandle;
const text = () => app.exec('return document.body.innerText');
const textOf = (css) => app.exec(`return document.querySelector(${JSON.stringify(css)})?.textContent ?? null`);

before(async () => {
  standins = await launchDefaultStandins();
  app = await startApp({ env: { QUOREL_MEDIA_PERMISSION: 'allow', QUOREL_MOCK_CAPTURE: '1' } });
  [mainHandle] = await app.handles();
});
after(async () => {
  if (app) await stopApp(app);
  if (standins) await standins.stop();
});

async function qcApi(path) {
  const token = await seededToken(standins.urls.identity, 'qc_reviewer');
  const r = await fetch(`${standins.urls.backend}/api/v5/qc-review${path}`, { headers: { Authorization: `Bearer ${token}` } });
  assert.equal(r.status, 200);
  return r.json();
}

test('the QC dashboard shows the stand-in figures and the latest reviews', async () => {
  await signIn(app, 'qc@quorel.test', 'qc-reviewer-pass', { landing: '/qc-dashboard' }).catch(async (e) => {
    throw new Error(`${e.message}: at ${await app.url()}: ${(await text()).slice(0, 200)}`);
  });
  const stats = await qcApi('/stats');
  const recent = await qcApi('/history?page=1&page_size=10');
  await waitFor(() => textOf('[data-card=total] [data-value]'), { what: 'the total' });
  assert.equal(await textOf('[data-card=total] [data-value]'), stats.total.toLocaleString('en-US'));
  const rate = stats.total ? Math.round((stats.passed / stats.total) * 100) : 0;
  assert.equal(await textOf('[data-card=pass-rate] [data-value]'), `${rate}%`);
  const rows = await app.exec('return document.querySelectorAll("[data-card=recent] tbody tr[data-review]").length');
  assert.equal(rows, recent.items.length);
  assert.ok(recent.items.length > 0, 'the stand-in seeds reviews');
  assert.match(await text(), new RegExp(`Showing ${recent.items.length} most recent`));
});

test("the QC reviewer's floater opens as the collapsed pill", async () => {
  floaterHandle = await floaterWindow(app, mainHandle);
  await app.switchTo(floaterHandle);
  await waitFor(() => app.find('[data-floater=qc] .collapsed-pill'), { what: 'the QC pill' });
  assert.equal(await app.exec('return document.querySelector("[data-testid=qc-correction]")'), null, 'not expanded');
});

const SOURCE = ['CT CHEST PLAIN', '', 'FINDINGS:', 'Lungs are clear. No pleural effusion.', '', 'IMPRESSION:', 'No significant abnormality.'].join('\n');
const TYPED = 'Add a 4 mm nodule in the right lower lobe.';
const SPOKEN = 'The impression should mention an indeterminate pulmonary nodule.';
const xenv = () => ({ ...process.env, DISPLAY: currentDisplay() });
const value = (css) => app.exec(`return document.querySelector(${JSON.stringify(css)})?.value ?? null`);
const attr = (css, name) => app.exec(`return document.querySelector(${JSON.stringify(css)})?.getAttribute(${JSON.stringify(name)}) ?? null`);
const recording = () => app.exec('return document.querySelector(\'button[title="Stop recording"]\') !== null');

/** Puts text on the X clipboard as another program's window offers it (xclip stays until the selection is taken over). */
function toClipboard(content) {
  return new Promise((ok, fail) => {
    const c = spawn('xclip', ['-selection', 'clipboard', '-i', '-t', 'text/plain'], { env: xenv(), stdio: ['pipe', 'ignore', 'ignore'] });
    c.once('error', fail);
    c.stdin.end(content, ok);
  });
}
const fromClipboard = () => execFileSync('xclip', ['-o', '-selection', 'clipboard', '-t', 'text/plain'], { env: xenv(), encoding: 'utf8', timeout: 5000 });

// Push-to-talk through the host's shortcut; a press while the toggle's start still runs is dropped.
// In Quorel's own text fields Shift+Z is a capital Z, so the caret leaves the correction first.
async function pushToTalkUntil(want, what) {
  await app.exec('document.activeElement?.blur()');
  await waitFor(async () => {
    await xkey('shift+z');
    return waitFor(async () => (await recording()) === want, { timeout: 4000 }).catch(() => false);
  }, { timeout: 30000, what });
}

test('in the floater: paste from the X clipboard, type and dictate by push-to-talk, Generate shows the changed sections, Copy fills the X clipboard', async (t) => {
  await app.switchTo(floaterHandle);
  await app.click(await app.find('[data-floater=qc] .collapsed-pill'));
  await waitFor(() => app.find('[data-testid=qc-correction]'), { what: 'the correction panel' });

  await toClipboard(SOURCE);
  await app.click(await app.find('[data-testid=qc-paste]'));
  await waitFor(async () => (await attr('[data-testid=qc-paste]', 'title')) === 'Source report pasted — click to replace', { what: 'the pasted source' }).catch(async (e) => {
    throw new Error(`${e.message}: ${await attr('[data-testid=qc-paste]', 'title')}`);
  });

  await app.type(await app.find('[data-testid=qc-correction]'), TYPED);
  await waitFor(async () => (await value('[data-testid=qc-correction]')) === TYPED, { what: 'the typed correction' });
  standins.speech.setDefault({ steps: [{ afterFrames: 3, partial: 'The impression should mention' }, { afterFrames: 8, final: SPOKEN }] });
  await waitFor(async () => !(await app.exec('return document.querySelector("[data-testid=qc-record]").disabled')), { timeout: 20000, what: 'dictation ready' });
  const connections = standins.speech.log.length;
  await pushToTalkUntil(true, 'dictation started by the push-to-talk key');
  await waitFor(async () => (await value('[data-testid=qc-correction]')).includes('indeterminate pulmonary nodule'), {
    timeout: 20000,
    what: 'the dictated words in the correction',
  }).catch(async (e) => {
    throw new Error(`${e.message}: ${JSON.stringify(await value('[data-testid=qc-correction]'))}`);
  });
  await pushToTalkUntil(false, 'dictation stopped by the push-to-talk key');
  const correction = await value('[data-testid=qc-correction]');
  t.diagnostic(`correction: ${correction}`);
  assert.ok(correction.startsWith(TYPED), 'the dictated words continue the typed ones');
  assert.ok(standins.speech.log.slice(connections).some((c) => c.frames.length > 0), 'audio reached the speech stand-in');

  await app.click(await app.find("[aria-label='Generate edits']"));
  await waitFor(() => app.find('[data-testid=qc-floater-section][data-changed=true] textarea'), { timeout: 20000, what: 'the changed sections' });
  assert.equal(await value('[data-section=FINDINGS] textarea'), 'Lungs are clear. No pleural effusion. A 4 mm nodule in the right lower lobe.');
  assert.equal(await value('[data-section=IMPRESSION] textarea'), 'An indeterminate pulmonary nodule.');
  assert.equal(await app.exec('return document.querySelectorAll("[data-testid=qc-floater-section][data-changed=true]").length'), 2);

  // A click whose write the web view turned down shows no "Copied!"; the user clicks again.
  let copied = null;
  for (let click = 1; click <= 3 && !copied; click++) {
    if (click > 1) t.diagnostic(`Copy clicked again (${click}): ${await attr("[aria-label='Copy entire report (with headings)']", 'title')}`);
    await app.click(await app.find("[aria-label='Copy entire report (with headings)']"));
    copied = await waitFor(() => {
      const out = fromClipboard();
      return out.includes('indeterminate') ? out : null;
    }, { timeout: 8000, what: 'the reviewed report on the X clipboard' }).catch((e) => (click === 3 ? Promise.reject(e) : null));
  }
  // The web view offers text/plain with the MIME type's CRLF line ends.
  assert.equal(copied.replace(/\r\n/g, '\n'), 'FINDINGS:\nLungs are clear. No pleural effusion. A 4 mm nodule in the right lower lobe.\n\nIMPRESSION:\nAn indeterminate pulmonary nodule.');
});

const backendLog = async () => (await (await fetch(`${new URL(standins.urls.backend).origin}/__control/log`)).json()).entries ?? [];
const SOURCE_B = ['MRI BRAIN', '', 'FINDINGS:', 'No acute infarct. The ventricles are normal.', '', 'IMPRESSION:', 'Normal MRI brain.'].join('\n');
const TYPED_B = 'Add a 6 mm left frontal meningioma. The impression should mention a small left frontal meningioma.';
const A_WORDS = /Lungs are clear|pleural effusion|lower lobe|pulmonary nodule/;

test("a second patient's report pasted after the first result: B's correction, Generate and Copy give only B's text, and B's stored review has B's source", async (t) => {
  await app.switchTo(floaterHandle);
  await app.click(await app.find("[aria-label='Minimize to corrections']"));
  // Patient A's result was saved on its own as it arrived.
  await waitFor(() => app.find('[data-testid=qc-saved]'), { timeout: 15000, what: "A's automatic save" });
  const before = await qcApi('/history?page=1&page_size=1');

  await toClipboard(SOURCE_B);
  await app.click(await app.find('[data-testid=qc-paste]'));
  // The paste is taken when its text goes to the back-end's parse.
  await waitFor(async () => (await backendLog()).some((e) => e.method === 'POST' && e.path.endsWith('/qc-review/parse-report') && JSON.parse(e.body).source_report.replace(/\r\n/g, '\n') === SOURCE_B), {
    what: "B's pasted report",
  });
  assert.equal(await attr('[data-testid=qc-paste]', 'title'), 'Source report pasted — click to replace');
  assert.equal(await value('[data-testid=qc-correction]'), '', 'no correction left from patient A');
  await app.type(await app.find('[data-testid=qc-correction]'), TYPED_B);
  await waitFor(async () => (await value('[data-testid=qc-correction]')) === TYPED_B, { what: "B's typed correction" });
  await app.click(await app.find("[aria-label='Generate edits']"));
  await waitFor(async () => ((await value('[data-section=IMPRESSION] textarea')) ?? '').includes('meningioma'), { timeout: 20000, what: "B's edited impression" });

  let copied = null;
  for (let click = 1; click <= 3 && !copied; click++) {
    if (click > 1) t.diagnostic(`Copy clicked again (${click})`);
    await app.click(await app.find("[aria-label='Copy entire report (with headings)']"));
    copied = await waitFor(() => {
      const out = fromClipboard();
      return out.includes('meningioma') ? out : null;
    }, { timeout: 8000, what: "B's report on the X clipboard" }).catch((e) => (click === 3 ? Promise.reject(e) : null));
  }
  assert.doesNotMatch(copied, A_WORDS);
  assert.equal(
    copied.replace(/\r\n/g, '\n'),
    'FINDINGS:\nNo acute infarct. The ventricles are normal. A 6 mm left frontal meningioma.\n\nIMPRESSION:\nNormal MRI brain. A small left frontal meningioma.',
  );

  const after = await waitFor(async () => {
    const h = await qcApi('/history?page=1&page_size=1');
    return h.total === before.total + 1 ? h : null;
  }, { timeout: 15000, what: "B's automatic save" });
  assert.equal(await app.exec('return document.querySelector("[data-testid=qc-floater-iteration]").textContent'), 'v1', "B's first edit");
  const stored = storedQcRequest(standins.backend.db, after.items[0].id);
  assert.equal(stored.source_report, SOURCE_B);
  assert.equal(stored.original_source_report, SOURCE_B);
  assert.equal(stored.iterations.length, 1);
  assert.doesNotMatch(stored.edited_report, A_WORDS);
});
