// The QC workbench in the built app against the stand-ins, inside the fake host (the edit stream
// goes through its stream command): the patient form, the edit with its diff, rejecting a
// section, copying, saving through "New review", and the texts of a failed, cut or silent stream.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { until } from './harness.mjs';
import { onboarded, setUpApp, signIn, waitPath } from './fixtures/app/harness.mjs';
import { seedUsers } from '../../standin/seed.mjs';

const qc = seedUsers.find((u) => u.role === 'qc_reviewer');
const SOURCE = 'CT CHEST PLAIN\n\nFINDINGS:\nLungs are clear. No pleural effusion.\n\nIMPRESSION:\nNo significant abnormality.';
const CORRECTION = 'Add an 8 mm right upper lobe nodule. The impression should mention an indeterminate pulmonary nodule.';

let env;
let session;
before(async () => {
  env = await setUpApp();
  session = await env.session();
});
after(() => env?.stop());

const backend = () => env.standins.urls.backend;
const fault = (body) => fetch(`${backend()}/api/test/faults/qc`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
const backendLog = async () => (await (await fetch(`${new URL(backend()).origin}/__control/log`)).json()).entries;
const posts = async (path) => (await backendLog()).filter((e) => e.method === 'POST' && e.path.endsWith(path)).map((e) => JSON.parse(e.body));

/** A signed-in QC reviewer on the workbench; clipboard writes are recorded in `__copied`. */
async function workbench({ clock = false } = {}) {
  const page = await session.open('/auth', { storage: onboarded, fakeHost: true, clock });
  await page.addInitScript(() => {
    window.__copied = [];
    Object.defineProperty(navigator, 'clipboard', { value: { writeText: async (t) => void window.__copied.push(t) }, configurable: true });
  });
  await page.reload();
  if (!(await page.evaluate(() => location.pathname === '/qc-review'))) {
    await page.locator('#login-email').waitFor({ timeout: 10000 }).catch(() => {});
    if (await page.locator('#login-email').count()) await signIn(page, qc);
    await waitPath(page, '/qc-dashboard');
    await page.click('[data-testid=sidebar] [data-item=qc_review]');
  }
  await waitPath(page, '/qc-review');
  await page.locator('#qc-source').waitFor();
  return page;
}

async function generate(page, { source = SOURCE, correction = CORRECTION } = {}) {
  await page.fill('#qc-source', source);
  await page.fill('#qc-correction', correction);
  await page.getByRole('button', { name: 'Generate edits' }).click();
}

const card = (page, name) => page.locator(`[data-testid=qc-section][data-section="${name}"]`);

test('an age of 200 warns once the field is left and is still sent; the edit comes back with its diff', async () => {
  const page = await workbench();
  await page.fill('#qc-age', '200');
  assert.equal(await page.getByText('Must be 0–150').count(), 0, 'not while typing');
  await page.locator('#qc-study').click();
  await page.getByText('Must be 0–150').waitFor();
  await page.selectOption('#qc-gender', 'M');
  await page.fill('#qc-study', 'CT Chest Plain');
  // Generate waits for both texts; spaces are no correction.
  await page.fill('#qc-source', SOURCE);
  await page.fill('#qc-correction', '   ');
  assert.equal(await page.getByRole('button', { name: 'Generate edits' }).isDisabled(), true);
  await generate(page);
  await card(page, 'IMPRESSION').waitFor();
  const [sent] = (await posts('/qc-review/edit-report-stream')).slice(-1);
  assert.deepEqual(sent, { patient_info: { age: 200, gender: 'M', study_name: 'CT Chest Plain', history: '', organs: [] }, source_report: SOURCE, correction: CORRECTION });
  assert.equal(await page.getByTestId('qc-iteration').textContent(), 'iter 1');
  assert.equal(await card(page, 'FINDINGS').locator('textarea').inputValue(), 'Lungs are clear. No pleural effusion. An 8 mm right upper lobe nodule.');
  await page.getByRole('button', { name: 'Diff' }).click();
  assert.deepEqual(await card(page, 'FINDINGS').locator('[data-diff]').evaluateAll((els) => els.map((e) => [e.dataset.diff, e.textContent])), [['ins', ' An 8 mm right upper lobe nodule.']]);
  await page.close();
});

test('rejecting a section shows the source in italics, counts it, and Copy all uses it; Headers off gives bodies alone', async () => {
  const page = await workbench();
  await generate(page);
  await card(page, 'IMPRESSION').waitFor();
  await page.getByRole('button', { name: 'Reject this iteration’s edit of FINDINGS' }).click();
  const body = card(page, 'FINDINGS').getByTestId('qc-section-body');
  assert.equal(await body.textContent(), 'Lungs are clear. No pleural effusion.');
  assert.equal(await body.evaluate((e) => getComputedStyle(e).fontStyle), 'italic');
  assert.equal(await card(page, 'FINDINGS').locator('textarea, [data-testid=qc-diff]').count(), 0);
  assert.equal(await page.getByTestId('qc-rejected-count').textContent(), '1 rejected');
  await page.getByRole('button', { name: 'Copy all' }).click();
  await page.getByRole('button', { name: 'Copied' }).waitFor();
  await page.getByLabel('Headers').uncheck();
  await page.getByRole('button', { name: 'Copied' }).waitFor({ state: 'detached' });
  await page.getByRole('button', { name: 'Copy all' }).click();
  assert.deepEqual(await page.evaluate(() => window.__copied), [
    'FINDINGS:\nLungs are clear. No pleural effusion.\n\nIMPRESSION:\nAn indeterminate pulmonary nodule.',
    'Lungs are clear. No pleural effusion.\n\nAn indeterminate pulmonary nodule.',
  ]);
  // Un-rejecting brings the edit back.
  await page.getByRole('button', { name: 'Restore the latest edit of FINDINGS' }).click();
  await card(page, 'FINDINGS').locator('textarea').waitFor();
  assert.equal(await page.getByTestId('qc-rejected-count').count(), 0);
  await page.close();
});

test('a failed edit keeps the last good result, and New review saves it', async () => {
  const page = await workbench();
  await generate(page);
  await card(page, 'IMPRESSION').waitFor();
  const first = (await posts('/qc-review/edit-report-stream')).length;
  await fault({ route: 'edit-report-stream', preset: 'error' });
  await page.fill('#qc-correction', 'Remove the pleural effusion');
  await page.getByRole('button', { name: 'Generate edits' }).click();
  await page.getByTestId('qc-edit-failed').getByText('QC pipeline failed').waitFor();
  assert.equal(await page.getByTestId('qc-error').textContent(), 'QC pipeline failed');
  assert.equal((await posts('/qc-review/edit-report-stream')).length, first + 1);

  const before = (await posts('/qc-review/save')).length;
  const newReview = page.getByRole('button', { name: 'New review' });
  assert.equal(await newReview.getAttribute('title'), 'Save review and start a new one');
  await newReview.click();
  await until(async () => (await page.inputValue('#qc-source')) === '', { timeoutMs: 10000 });
  const saves = (await posts('/qc-review/save')).slice(before);
  assert.equal(saves.length, 1);
  // The result saved is the last good one: the first edit, one iteration.
  assert.equal(saves[0].edit_dictation, CORRECTION);
  assert.equal(saves[0].iterations.length, 1);
  assert.match(saves[0].edited_report, /An 8 mm right upper lobe nodule\./);
  assert.equal(await page.getByTestId('qc-report-hint').count(), 1);
  assert.equal(await newReview.getAttribute('title'), 'Clear and start a new review');
  await page.close();
});

const clearFaults = () => fetch(`${backend()}/api/test/faults/qc/clear`, { method: 'POST' });
const failEverySave = () => fault({ route: 'save', status: 500, body: { detail: 'Database unavailable' }, times: 1000 });

test('a save that fails on every call: the edited report stays with "Not saved"; the next New review asks "Discard unsaved review?" — Keep keeps, Discard clears', async () => {
  await clearFaults();
  const page = await workbench();
  await generate(page);
  await card(page, 'IMPRESSION').waitFor();
  await failEverySave();
  const before = (await posts('/qc-review/save')).length;
  const newReview = page.getByRole('button', { name: 'New review' });
  await newReview.click();
  await page.getByTestId('qc-save-failed').waitFor({ timeout: 10000 });
  assert.match(await page.getByTestId('qc-save-failed').textContent(), /^Not saved: .*Database unavailable/);
  assert.match(await page.getByTestId('qc-error').textContent(), /^Not saved: .*Database unavailable/);
  assert.equal(await page.getByTestId('qc-edit-failed').count(), 0, 'the edit itself did not fail');
  assert.equal(await card(page, 'FINDINGS').locator('textarea').inputValue(), 'Lungs are clear. No pleural effusion. An 8 mm right upper lobe nodule.');

  const dialog = page.getByRole('dialog', { name: 'Discard unsaved review?' });
  await newReview.click();
  await dialog.waitFor();
  assert.match(await dialog.textContent(), /Not saved: .*Database unavailable/);
  await dialog.getByRole('button', { name: 'Keep' }).click();
  await dialog.waitFor({ state: 'detached' });
  assert.equal(await page.inputValue('#qc-source'), SOURCE, 'the review is kept');
  await page.getByTestId('qc-save-failed').waitFor();

  await newReview.click();
  await dialog.getByRole('button', { name: 'Discard' }).click();
  await until(async () => (await page.inputValue('#qc-source')) === '', { timeoutMs: 10000 });
  assert.equal(await page.getByTestId('qc-report-hint').count(), 1);
  assert.equal((await posts('/qc-review/save')).length, before + 1, 'one save tried, none repeated');
  await clearFaults();
  await page.close();
});

const SOURCE_B = 'MRI BRAIN\n\nFINDINGS:\nNo acute infarct. The ventricles are normal.\n\nIMPRESSION:\nNormal MRI brain.';
const CORRECTION_B = 'Add a 6 mm left frontal meningioma. The impression should mention a small left frontal meningioma.';
const A_WORDS = /Lungs are clear|pleural effusion|upper lobe nodule|pulmonary nodule/;

test('another report put into the source after a result starts its own review: A is saved first, and the edit, Copy all and the stored review hold only patient B', async () => {
  await clearFaults();
  const page = await workbench();
  await page.fill('#qc-age', '58');
  await generate(page);
  await card(page, 'IMPRESSION').waitFor();
  const before = (await posts('/qc-review/save')).length;

  await page.fill('#qc-source', SOURCE_B);
  await until(async () => (await page.inputValue('#qc-source')) === SOURCE_B, { timeoutMs: 10000 });
  const [a] = (await posts('/qc-review/save')).slice(before);
  assert.equal(a.source_report, SOURCE);
  assert.equal(a.patient_info.age, 58);
  assert.equal(await page.getByTestId('qc-report-hint').count(), 1, 'a new review');
  assert.equal(await page.inputValue('#qc-age'), '', "A's patient details went with A");

  await page.fill('#qc-correction', CORRECTION_B);
  await page.getByRole('button', { name: 'Generate edits' }).click();
  await card(page, 'IMPRESSION').locator('textarea').waitFor();
  assert.equal((await posts('/qc-review/edit-report-stream')).at(-1).source_report, SOURCE_B);
  await page.getByRole('button', { name: 'Copy all' }).click();
  await page.getByRole('button', { name: 'Copied' }).waitFor();
  const copied = (await page.evaluate(() => window.__copied)).at(-1);
  assert.doesNotMatch(copied, A_WORDS);
  assert.match(copied, /^FINDINGS:\nNo acute infarct\. The ventricles are normal\. A 6 mm left frontal meningioma\./);

  await page.getByRole('button', { name: 'New review' }).click();
  await until(async () => (await page.inputValue('#qc-source')) === '', { timeoutMs: 10000 });
  const b = (await posts('/qc-review/save')).at(-1);
  assert.equal(b.source_report, SOURCE_B);
  assert.equal(b.original_source_report, SOURCE_B);
  assert.equal(b.iterations.length, 1);
  assert.doesNotMatch(b.edited_report, A_WORDS);
  await page.close();
});

test('Parse after a result keeps the result on screen; a parse answer that comes during an edit leaves the edit running', async () => {
  await clearFaults();
  const page = await workbench();
  await generate(page);
  await card(page, 'IMPRESSION').waitFor();
  await page.getByRole('button', { name: 'Parse' }).click();
  await page.getByTestId('qc-detected').filter({ hasText: 'Detected: FINDINGS · IMPRESSION' }).waitFor();
  assert.equal(await page.getByTestId('qc-report-hint').count(), 0);
  assert.equal(await card(page, 'FINDINGS').locator('textarea').inputValue(), 'Lungs are clear. No pleural effusion. An 8 mm right upper lobe nodule.');
  assert.equal(await page.getByTestId('qc-iteration').textContent(), 'iter 1');
  assert.equal(await page.getByRole('button', { name: 'New review' }).getAttribute('title'), 'Save review and start a new one');

  await fault({ route: 'parse-report', delayMs: 1500 });
  await fault({ route: 'edit-report-stream', preset: 'silence' });
  const parsed = page.waitForResponse((r) => r.url().endsWith('/qc-review/parse-report'));
  await page.getByRole('button', { name: 'Parse' }).click();
  await page.fill('#qc-correction', 'Remove the pleural effusion');
  await page.getByRole('button', { name: 'Generate edits' }).click();
  await page.getByText('Editing report…').waitFor();
  await (await parsed).finished();
  await page.evaluate(() => new Promise((r) => setTimeout(r, 100)));
  assert.equal(await page.getByText('Editing report…').count(), 1, 'still editing');
  assert.equal(await page.getByTestId('qc-report-hint').count(), 0);
  await clearFaults();
  await page.close();
});

test('leaving the workbench with a result saves it first: the head\'s QC history button, and a sidebar entry that asks once the save failed', async () => {
  await clearFaults();
  const page = await workbench();
  const logs = [];
  page.on('console', (m) => logs.push(m.text()));
  await generate(page);
  await card(page, 'IMPRESSION').waitFor();
  const before = (await posts('/qc-review/save')).length;
  await page.getByRole('button', { name: 'QC history' }).click();
  await waitPath(page, '/qc-history');
  const [saved] = (await posts('/qc-review/save')).slice(before);
  assert.equal(saved.source_report, SOURCE);
  assert.match(saved.edited_report, /An 8 mm right upper lobe nodule\./);

  // The workbench says which floater it failed to open.
  await page.evaluate(() => window.__fakeHost.setScript({ open_floater_window: { __error: 'no floater' } }));
  await page.click('[data-testid=sidebar] [data-item=qc_review]');
  await waitPath(page, '/qc-review');
  await until(() => logs.some((l) => l.startsWith('Failed to auto-open QC floater:')), { timeoutMs: 5000 });
  await generate(page);
  await card(page, 'IMPRESSION').waitFor();
  await failEverySave();
  const sidebarHistory = page.locator('[data-testid=sidebar] [data-item=qc_history]');
  await sidebarHistory.click();
  await page.getByTestId('qc-save-failed').waitFor({ timeout: 10000 });
  assert.equal(await page.evaluate(() => location.pathname), '/qc-review', 'a failed save keeps the page');
  const dialog = page.getByRole('dialog', { name: 'Discard unsaved review?' });
  await sidebarHistory.click();
  await dialog.getByRole('button', { name: 'Keep' }).click();
  await dialog.waitFor({ state: 'detached' });
  assert.equal(await page.evaluate(() => location.pathname), '/qc-review');
  assert.equal(await page.inputValue('#qc-source'), SOURCE);
  await sidebarHistory.click();
  await dialog.getByRole('button', { name: 'Discard' }).click();
  await waitPath(page, '/qc-history');
  await clearFaults();
  await page.close();
});

test('an edit made while the save is out is not taken as saved: New review keeps it and saves it again', async () => {
  const page = await workbench();
  await generate(page);
  await card(page, 'FINDINGS').locator('textarea').waitFor();
  const before = (await posts('/qc-review/save')).length;
  await fault({ route: 'save', delayMs: 3000 });
  await page.getByRole('button', { name: 'New review' }).click();
  await until(async () => (await posts('/qc-review/save')).length > before, { timeoutMs: 10000 });
  await card(page, 'FINDINGS').locator('textarea').fill('Typed while saving.');
  // The slow save answers; the review stays, unsaved, with the typed text.
  await until(async () => (await page.getByRole('button', { name: 'New review' }).getAttribute('title')) === 'Save review and start a new one' && !(await page.getByRole('button', { name: 'New review' }).isDisabled()), { timeoutMs: 10000 });
  assert.equal(await page.inputValue('#qc-source'), SOURCE);
  assert.equal(await card(page, 'FINDINGS').locator('textarea').inputValue(), 'Typed while saving.');
  await page.getByRole('button', { name: 'New review' }).click();
  await until(async () => (await page.inputValue('#qc-source')) === '', { timeoutMs: 10000 });
  const saves = (await posts('/qc-review/save')).slice(before);
  assert.equal(saves.length, 2);
  assert.doesNotMatch(saves[0].edited_report, /Typed while saving/);
  assert.match(saves[1].edited_report, /FINDINGS:\nTyped while saving\./);
  await page.close();
});

test('a stream error without a message, a stream cut short and a refused request show their texts', async () => {
  const page = await workbench();
  for (const [script, text] of [
    [{ preset: 'error_no_message' }, 'Unknown SSE error'],
    [{ preset: 'no_done' }, 'Stream ended unexpectedly'],
    [{ status: 503, body: { detail: 'Pipeline down' } }, 'HTTP 503: {"detail":"Pipeline down"}'],
  ]) {
    await fault({ route: 'edit-report-stream', ...script });
    await generate(page);
    await page.getByTestId('qc-edit-failed').getByText(text).waitFor();
    assert.equal(await page.getByTestId('qc-error').textContent(), text);
  }
  await page.close();
});

// The page clock belongs to the whole browser context, so the test that holds it runs last.
test('a stream that falls silent is given up with "Stream timed out"', async () => {
  const page = await workbench({ clock: true });
  await fault({ route: 'edit-report-stream', preset: 'silence' });
  await generate(page);
  await page.getByText('Editing report…').waitFor();
  await page.clock.fastForward(239_000);
  assert.equal(await page.getByTestId('qc-edit-failed').count(), 0);
  await page.clock.fastForward(11_000);
  await page.getByTestId('qc-edit-failed').getByText('Stream timed out').waitFor();
  await page.close();
});

test('an edit still streaming when the reviewer leaves the workbench ends in the host', async () => {
  await clearFaults();
  const page = await workbench();
  const commands = (cmd) => page.evaluate((c) => window.__fakeHost.state.commands.filter((x) => x.cmd === c), cmd);
  await fault({ route: 'edit-report-stream', preset: 'silence' });
  await generate(page);
  await page.getByText('Editing report…').waitFor();
  const [stream] = await commands('stream_sse_request');
  assert.deepEqual(await commands('cancel_sse_request'), []);
  await page.click('[data-testid=sidebar] [data-item=qc_history]');
  await waitPath(page, '/qc-history');
  await until(async () => (await commands('cancel_sse_request')).length === 1);
  assert.deepEqual((await commands('cancel_sse_request')).map((c) => c.args.onEvent), [stream.args.onEvent]);
  await page.close();
});
