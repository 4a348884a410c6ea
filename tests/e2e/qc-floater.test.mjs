// The QC reviewer in the real executable against the stand-ins on their default ports: the
// dashboard shows what the stand-in computes from the stored reviews, the floater opens as the
// QC reviewer's pill, and in it: paste from the X clipboard, a typed correction continued by
// dictation through the push-to-talk key, Generate, the changed sections, and Copy onto the X
// clipboard.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { currentDisplay, floaterWindow, launchDefaultStandins, signIn, startApp, stopApp, waitFor, xkey } from './harness.mjs';
import { seededToken } from '../../standin/tests/seeded.mjs';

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
