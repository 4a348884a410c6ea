// The QC reviewer's main job in the real executable against the stand-ins on their default
// ports: sign in, open the workbench, paste a report from the X clipboard, type the start of a
// correction and dictate the rest through the speech stand-in, Generate rewrites the affected
// sections with their diff, reject one and keep the other, and "New review" saves it: the
// stand-in's history lists the review with what was kept.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { currentDisplay, MOCK_CAPTURE, signIn, startAppWithStandins, stopAppAndStandins, waitFor, xkey } from './harness.mjs';
import { storedQcRequest } from '../../standin/backend/routes/qc.mjs';
import { seededToken } from '../../standin/tests/seeded.mjs';

let standins;
let app;
let mainHandle;
const text = () => app.exec('return document.body.innerText');
const value = (css) => app.exec(`return document.querySelector(${JSON.stringify(css)})?.value ?? null`);

const SOURCE = ['CT CHEST PLAIN', '', 'FINDINGS:', 'Lungs are clear. No pleural effusion.', '', 'IMPRESSION:', 'No significant abnormality.'].join('\n');
const TYPED = 'Add a 4 mm nodule in the right lower lobe.';
const SPOKEN = 'The impression should mention an indeterminate pulmonary nodule.';

before(async () => ({ standins, app, mainHandle } = await startAppWithStandins({ env: MOCK_CAPTURE })));
after(() => stopAppAndStandins({ app, standins }));

const history = async () => {
  const token = await seededToken(standins.urls.identity, 'qc_reviewer');
  const r = await fetch(`${standins.urls.backend}/api/v5/qc-review/history?page=1&page_size=5`, { headers: { Authorization: `Bearer ${token}` } });
  return r.json();
};

/** Puts text on the X clipboard (xclip stays until the selection is taken over). */
function toClipboard(content) {
  return new Promise((ok, fail) => {
    const c = spawn('xclip', ['-selection', 'clipboard', '-i'], { env: { ...process.env, DISPLAY: currentDisplay() }, stdio: ['pipe', 'ignore', 'ignore'] });
    c.once('error', fail);
    c.stdin.end(content, ok);
  });
}

test('the seeded QC reviewer signs in and reaches the workbench', async () => {
  await signIn(app, 'qc@quorel.test', 'qc-reviewer-pass', { landing: '/qc-dashboard' }).catch(async (e) => {
    throw new Error(`${e.message}: at ${await app.url()}: ${(await text()).slice(0, 200)}`);
  });
  await app.click(await waitFor(() => app.find('[data-testid=sidebar] [data-item=qc_review]'), { what: 'the QC Review entry' }));
  await waitFor(() => app.find('#qc-source'), { what: 'the workbench' });
  assert.equal(new URL(await app.url()).pathname, '/qc-review');
});

test('paste a report, type and dictate a correction, Generate rewrites the affected sections with their diff', async (t) => {
  await app.switchTo(mainHandle);
  await toClipboard(SOURCE);
  const box = await app.find('#qc-source');
  await app.click(box);
  // Ctrl+V in the page (the driver's keys), then at the X server if the first did not land.
  await app.type(box, '\uE009v\uE000');
  const pasted = async () => (await value('#qc-source')) === SOURCE;
  let how = 'Ctrl+V through the driver';
  if (!(await waitFor(pasted, { timeout: 5000 }).catch(() => false))) {
    how = 'Ctrl+V at the X server';
    await xkey('ctrl+v');
    await waitFor(pasted, { what: 'the pasted report' }).catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await value('#qc-source'))}`);
    });
  }
  t.diagnostic(`pasted with ${how}`);

  await app.type(await app.find('#qc-correction'), TYPED);
  await waitFor(async () => (await value('#qc-correction')) === TYPED, { what: 'the typed correction' });
  standins.speech.setDefault({ steps: [{ afterFrames: 3, partial: 'The impression should mention' }, { afterFrames: 8, final: SPOKEN }] });
  const record = "//button[normalize-space()='Record' and not(@disabled)]";
  await app.click(await waitFor(() => app.find(record, 'xpath'), { timeout: 20000, what: 'Record enabled' }));
  await waitFor(async () => (await value('#qc-correction')).includes('indeterminate pulmonary nodule'), {
    timeout: 20000,
    what: 'the dictated words in the correction',
  }).catch(async (e) => {
    throw new Error(`${e.message}: ${JSON.stringify(standins.speech.log.map((c) => ({ frames: c.frames?.length, closed: c.closed })))}`);
  });
  await app.click(await app.find("//button[normalize-space()='Stop']", 'xpath'));
  await waitFor(() => app.find(record, 'xpath'), { what: 'recording stopped' });
  const correction = await value('#qc-correction');
  t.diagnostic(`correction: ${correction}`);
  assert.ok(correction.startsWith(TYPED), 'the dictated words follow the typed ones');
  const frames = standins.speech.log.flatMap((c) => c.frames ?? []);
  assert.ok(frames.length > 0, 'audio reached the speech stand-in');

  await app.click(await app.find("//button[normalize-space()='Generate edits']", 'xpath'));
  await waitFor(() => app.find('[data-section=IMPRESSION] textarea'), { timeout: 20000, what: 'the edited sections' });
  assert.equal(await value('[data-section=FINDINGS] textarea'), 'Lungs are clear. No pleural effusion. A 4 mm nodule in the right lower lobe.');
  assert.equal(await value('[data-section=IMPRESSION] textarea'), 'An indeterminate pulmonary nodule.');
  await app.click(await app.find("//button[normalize-space()='Diff']", 'xpath'));
  const runs = await waitFor(async () => {
    const r = await app.exec("return [...document.querySelectorAll('[data-section=FINDINGS] [data-diff]')].map((e) => [e.dataset.diff, e.textContent])");
    return r.length > 0 ? r : null;
  }, { what: 'the diff of the findings' });
  assert.deepEqual(runs, [['ins', ' A 4 mm nodule in the right lower lobe.']]);
  assert.match(await text(), /iter 1/);
});

test('reject one section and keep the other, then New review saves it: the history lists it', async () => {
  const before = await history();
  await app.click(await app.find("[aria-label='Reject this iteration’s edit of IMPRESSION']"));
  await waitFor(async () => /1 rejected/.test(await text()), { what: 'the rejected count' });
  const shown = await app.exec("return document.querySelector('[data-section=IMPRESSION] [data-testid=qc-section-body]').textContent");
  assert.equal(shown, 'No significant abnormality.');
  await app.click(await app.find("[aria-label='New review']"));
  await waitFor(async () => (await value('#qc-source')) === '', { timeout: 20000, what: 'the workbench cleared after the save' });
  const after = await waitFor(async () => {
    const h = await history();
    return h.total === before.total + 1 ? h : null;
  }, { what: 'one more review in the history' });
  const [newest] = after.items;
  assert.equal(newest.rejected_count, 1);
  assert.equal(newest.change_type, 'add_finding');
  const saved = storedQcRequest(standins.backend.db, newest.id);
  assert.equal(saved.edited_report, 'FINDINGS:\nLungs are clear. No pleural effusion. A 4 mm nodule in the right lower lobe.\n\nIMPRESSION:\nNo significant abnormality.');
  assert.deepEqual(saved.rejected_sections, ['IMPRESSION']);
  assert.equal(saved.original_source_report, SOURCE);
  assert.equal(saved.iterations.length, 1);

  // The administrator's insights count the saved review and open it.
  const admin = await seededToken(standins.urls.identity, 'admin');
  const insights = (path) => fetch(`${standins.urls.backend}/api/v5/insights${path}`, { headers: { Authorization: `Bearer ${admin}` } }).then((r) => r.json());
  const drawer = await insights(`/tessaly/user/${encodeURIComponent('qc@quorel.test')}`);
  assert.equal(drawer.reviews[0].id, String(newest.id));
  assert.equal(drawer.summary.total_reviews, after.total);
  const review = await insights(`/review/${newest.id}`);
  assert.equal(review.edited_report, saved.edited_report);
  assert.equal(review.qc_user_email, 'qc@quorel.test');
});
