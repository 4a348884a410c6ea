// The QC reviewer's floater window in the built app against the stand-ins, inside the fake host
// (its stream command carries the edit): the pill and its drag, paste, generate into report mode,
// the one automatic save per result, a corrected result saved before a new review, the host's
// push-to-talk toggle dropped while an edit or a save runs, and an edit ending after a new review.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { control, until } from './harness.mjs';
import { onboarded, setUpApp, signIn, waitPath } from './fixtures/app/harness.mjs';
import { seedUsers } from '../../standin/seed.mjs';
import { seededToken } from '../../standin/tests/seeded.mjs';

const qc = seedUsers.find((u) => u.role === 'qc_reviewer');
const SOURCE = 'CT CHEST PLAIN\n\nFINDINGS:\nLungs are clear. No pleural effusion.\n\nIMPRESSION:\nNo significant abnormality.';
const CORRECTION = 'Add an 8 mm right upper lobe nodule. The impression should mention an indeterminate pulmonary nodule.';

let env;
before(async () => {
  // Chromium's own fake microphone, allowed without a prompt, for the push-to-talk toggle.
  env = await setUpApp({ chromiumArgs: ['--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream'] });
});
after(() => env?.stop());

const backendLog = async () => (await control(env.standins.urls.backend, '/__control/log')).entries;
const saves = async () => (await backendLog()).filter((e) => e.method === 'POST' && e.path.endsWith('/qc-review/save')).map((e) => JSON.parse(e.body));
const fault = (body) =>
  fetch(`${env.standins.urls.backend}/api/test/faults/qc`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
const commands = (page, cmd) => page.evaluate((c) => window.__fakeHost.state.commands.filter((x) => x.cmd === c).map((x) => x.args), cmd);

/** A signed-in QC reviewer's floater window; `__clip` is its clipboard. */
async function floater() {
  const s = await env.session();
  const main = await s.open('/auth', { storage: onboarded, fakeHost: true });
  await main.locator('#login-email').waitFor({ timeout: 10000 });
  await signIn(main, qc);
  await waitPath(main, '/qc-dashboard');
  const page = await s.open('/floater', { fakeHost: true });
  if (process.env.QC_DEBUG) page.on('console', (m) => console.log('[floater]', m.text()));
  await page.addInitScript(() => {
    window.__clip = '';
    Object.defineProperty(navigator, 'clipboard', {
      value: { readText: async () => window.__clip, writeText: async (t) => void (window.__clip = t) },
      configurable: true,
    });
  });
  await page.reload();
  await page.locator('[data-floater=qc] .collapsed-pill').waitFor({ timeout: 15000 });
  return { main, page };
}

async function press(page, dx) {
  const box = await page.locator('.collapsed-pill').boundingBox();
  const x = box.x + 20;
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + dx, y);
  await page.mouse.up();
}

test('a 6 px press drags the window and does not expand; a 5 px press expands', async () => {
  const { main, page } = await floater();
  assert.equal(await page.getByText('Ready').count(), 1);
  await press(page, 6);
  await until(async () => (await commands(page, 'window.start_dragging')).length === 1);
  assert.equal((await commands(page, 'toggle_floater')).length, 0);
  await press(page, 5);
  await page.locator('[data-testid=qc-correction]').waitFor();
  assert.deepEqual(await commands(page, 'toggle_floater'), [{ expanded: true }]);
  assert.equal((await commands(page, 'window.start_dragging')).length, 1);
  await page.keyboard.press('Escape');
  await page.locator('.collapsed-pill').waitFor();
  assert.deepEqual((await commands(page, 'toggle_floater')).at(-1), { expanded: false });
  await page.close();
  await main.close();
});

test('paste, generate, one save per result; a corrected body is saved before "Start a new review"', async () => {
  const { main, page } = await floater();
  await page.click('.collapsed-pill');
  const paste = page.getByTestId('qc-paste');
  await page.evaluate(() => (window.__clip = '\n\n'));
  await paste.click();
  await until(async () => (await paste.getAttribute('title')) === 'Clipboard is empty');
  await page.evaluate((t) => (window.__clip = t), SOURCE);
  await paste.click();
  await until(async () => (await paste.getAttribute('title')) === 'Source report pasted — click to replace');

  const generate = page.getByRole('button', { name: 'Generate edits' });
  await page.fill('[data-testid=qc-correction]', '   ');
  assert.equal(await generate.isDisabled(), true, 'a blank correction cannot generate');
  await page.fill('[data-testid=qc-correction]', CORRECTION);
  const before = (await saves()).length;
  await generate.click();
  const changed = page.locator('[data-testid=qc-floater-section][data-changed=true]');
  await changed.first().waitFor({ timeout: 15000 });
  assert.deepEqual((await commands(page, 'set_floater_report_mode'))[0], { enabled: true });
  await until(async () => (await saves()).length === before + 1);
  const first = (await saves()).at(-1);
  assert.equal(first.source_report, SOURCE);

  // Copy all: each section with its heading.
  await page.getByRole('button', { name: 'Copy entire report (with headings)' }).click();
  await until(async () => (await page.evaluate(() => window.__clip)).includes('IMPRESSION:\n'));
  assert.match(await page.evaluate(() => window.__clip), /nodule/i);

  // A body correction is no longer the saved review, and no second automatic save follows.
  const body = changed.first().locator('textarea');
  await body.fill('Corrected by the reviewer.');
  await page.getByRole('button', { name: 'Minimize to corrections' }).click();
  await page.locator('[data-testid=qc-correction]').waitFor();
  assert.equal(await page.getByTestId('qc-saved').count(), 0);
  await page.waitForTimeout(300);
  assert.equal((await saves()).length, before + 1);

  // Starting again saves the corrected result first.
  await page.getByRole('button', { name: 'Open edited report' }).click();
  await page.getByRole('button', { name: 'Start a new review' }).click();
  await until(async () => (await saves()).length === before + 2);
  assert.ok((await saves()).at(-1).edited_sections.some((s) => s.body === 'Corrected by the reviewer.'));
  await page.locator('[data-testid=qc-correction]').waitFor();
  assert.equal(await page.getByRole('button', { name: 'Open edited report' }).count(), 0, 'an empty review');
  await page.close();
  await main.close();
});

/** The floater expanded with SOURCE pasted and `correction` typed. */
async function readyToGenerate(correction = CORRECTION) {
  const { main, page } = await floater();
  await page.click('.collapsed-pill');
  await page.evaluate((t) => (window.__clip = t), SOURCE);
  await page.getByTestId('qc-paste').click();
  await until(async () => (await page.getByTestId('qc-paste').getAttribute('title')) === 'Source report pasted — click to replace');
  await page.fill('[data-testid=qc-correction]', correction);
  return { main, page };
}

// The expanded header's and the report footer's record buttons both say so while recording.
const recording = async (page) => (await page.locator('button[title="Stop recording"]').count()) > 0;
const micToggle = (page) => page.evaluate(() => window.__fakeHost.hostEmit('floater-mic-toggle'));

test('the push-to-talk toggle dictates when idle and is dropped while an edit or a save runs; the record button stays usable while saving', async () => {
  await fetch(`${env.standins.urls.backend}/api/test/faults/qc/clear`, { method: 'POST' });
  env.standins.speech.setDefault({ steps: [] });
  const { main, page } = await readyToGenerate();
  await until(() => page.evaluate(() => window.__fakeHost.listenerCount('floater-mic-toggle') > 0), { timeoutMs: 10000 });
  await until(async () => !(await page.getByTestId('qc-record').isDisabled()), { timeoutMs: 15000 });

  // Idle: the toggle starts and stops dictation. How long a start takes here bounds the waits below.
  const connections = env.standins.speech.log.length;
  const t0 = Date.now();
  await micToggle(page);
  await until(() => recording(page), { timeoutMs: 15000 });
  await until(() => env.standins.speech.log.length === connections + 1 && env.standins.speech.log.at(-1).openedAt, { timeoutMs: 15000 });
  const startMs = Date.now() - t0;
  // A toggle during the start's own finish is dropped (single flight): press again until it stops.
  await until(async () => {
    await micToggle(page);
    return until(async () => !(await recording(page)), { timeoutMs: 1000 }).catch(() => false);
  }, { timeoutMs: 15000 });
  const quiet = async (what) => {
    await micToggle(page);
    await page.waitForTimeout(Math.max(1000, 3 * startMs));
    assert.equal(await recording(page), false, `no dictation ${what}`);
    assert.equal(env.standins.speech.log.length, connections + 1, `no connection ${what}`);
  };

  // Editing: the stream stays open.
  await fault({ route: 'edit-report-stream', preset: 'silence' });
  await page.getByRole('button', { name: 'Generate edits' }).click();
  await page.getByText('Running edit pipeline…').waitFor({ timeout: 15000 });
  await quiet('while editing');

  // Saving: the automatic save of the next result is held by the stand-in.
  await page.getByRole('button', { name: 'Start a new review' }).click();
  await page.locator('[data-testid=qc-correction]').waitFor();
  await page.evaluate((t) => (window.__clip = t), SOURCE);
  await page.getByTestId('qc-paste').click();
  await page.fill('[data-testid=qc-correction]', CORRECTION);
  await fault({ route: 'save', delayMs: 60000 });
  await page.getByRole('button', { name: 'Generate edits' }).click();
  await page.getByText('Saving version…').waitFor({ timeout: 15000 });
  await page.getByRole('button', { name: 'Minimize to corrections' }).click();
  await page.locator('[data-testid=qc-correction]').waitFor();
  assert.equal(await page.getByTestId('qc-record').isDisabled(), false, 'the record button while saving');
  assert.equal(await page.getByRole('button', { name: 'New report' }).isDisabled(), true);
  await quiet('while saving');
  await page.close();
  await main.close();
});

test('an edit whose done arrives after "Start a new review" shows nothing, saves nothing and keeps the new correction', async () => {
  await fetch(`${env.standins.urls.backend}/api/test/faults/qc/clear`, { method: 'POST' });
  const { main, page } = await readyToGenerate();
  // What the stand-in answers for this edit, to be delivered late on the held stream's channel.
  const reviewer = await fetch(`${env.standins.urls.backend}/api/v5/qc-review/edit-report-stream`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${await seededToken(env.standins.urls.identity, 'qc_reviewer')}` },
    body: JSON.stringify({ patient_info: { history: '', organs: [] }, source_report: SOURCE, correction: CORRECTION }),
  });
  const late = reviewer.ok ? (await reviewer.text()).split('\n').filter((l) => l.startsWith('data: ')).map((l) => JSON.parse(l.slice(6))) : null;
  assert.ok(late?.at(-1)?.event === 'done', `a full answer to deliver late (${reviewer.status})`);

  await fault({ route: 'edit-report-stream', preset: 'silence' });
  const before = (await saves()).length;
  await page.getByRole('button', { name: 'Generate edits' }).click();
  await page.getByText('Running edit pipeline…').waitFor({ timeout: 15000 });
  await until(() => page.evaluate(() => window.__fakeHost.state.raw.length > 0), { timeoutMs: 10000 });
  await page.getByRole('button', { name: 'Start a new review' }).click();
  await page.locator('[data-testid=qc-correction]').waitFor();
  await page.fill('[data-testid=qc-correction]', 'A correction for the next report');
  // The review it belonged to has gone: its stream ends in the host.
  const cancels = () => page.evaluate(() => window.__fakeHost.state.commands.filter((c) => c.cmd === 'cancel_sse_request').map((c) => c.args.onEvent));
  const [stream] = await page.evaluate(() => window.__fakeHost.state.commands.filter((c) => c.cmd === 'stream_sse_request'));
  await until(async () => (await cancels()).length === 1);
  assert.deepEqual(await cancels(), [stream.args.onEvent]);

  // The held stream now ends with the rest of its events and a done.
  await page.evaluate(async (events) => {
    const { state, sendRaw } = window.__fakeHost;
    const id = state.raw[0].id;
    let index = state.raw.filter((r) => r.id === id).length;
    for (const message of events.slice(1)) sendRaw(id, { index: index++, message });
    sendRaw(id, { end: true, index });
    await new Promise((r) => setTimeout(r, 500));
  }, late);
  assert.equal(await page.inputValue('[data-testid=qc-correction]'), 'A correction for the next report');
  assert.equal(await page.getByRole('button', { name: 'Open edited report' }).count(), 0, 'no result');
  assert.equal(await page.getByTestId('qc-saved').count(), 0);
  assert.equal(await page.locator('.report-mode-container').count(), 0, 'still the corrections panel');
  assert.equal((await saves()).length, before, 'nothing saved');
  await page.close();
  await main.close();
});

// A second patient's report, for the paste after a first result.
const SOURCE_B = 'MRI BRAIN\n\nFINDINGS:\nNo acute infarct. The ventricles are normal.\n\nIMPRESSION:\nNormal MRI brain.';
const CORRECTION_B = 'Add a 6 mm left frontal meningioma. The impression should mention a small left frontal meningioma.';
const A_WORDS = /Lungs are clear|pleural effusion|upper lobe nodule|pulmonary nodule/;
const clearFaults = () => fetch(`${env.standins.urls.backend}/api/test/faults/qc/clear`, { method: 'POST' });
const edits = async () => (await backendLog()).filter((e) => e.method === 'POST' && e.path.endsWith('/qc-review/edit-report-stream')).map((e) => JSON.parse(e.body));
const historyRows = (page) => page.locator('[data-testid=qc-floater-history] li').allTextContents();

async function pasteText(page, text) {
  await page.evaluate((t) => (window.__clip = t), text);
  await page.getByTestId('qc-paste').click();
}

test('a second report pasted after a result starts its own review: the edit, Copy, the stored review and the footer hold only patient B', async () => {
  await clearFaults();
  const { main, page } = await readyToGenerate();
  const saved = (await saves()).length;
  await page.getByRole('button', { name: 'Generate edits' }).click();
  await page.locator('[data-testid=qc-floater-section][data-changed=true]').first().waitFor({ timeout: 15000 });
  await until(async () => (await saves()).length === saved + 1, { timeoutMs: 10000 });
  await page.getByRole('button', { name: 'Minimize to corrections' }).click();

  await pasteText(page, SOURCE_B);
  await until(async () => (await page.getByRole('button', { name: 'Open edited report' }).count()) === 0, { timeoutMs: 10000 });
  assert.equal(await page.getByTestId('qc-paste').getAttribute('title'), 'Source report pasted — click to replace');
  assert.equal(await page.inputValue('[data-testid=qc-correction]'), '', 'a fresh correction for patient B');
  await page.fill('[data-testid=qc-correction]', CORRECTION_B);
  await page.getByRole('button', { name: 'Generate edits' }).click();
  await page.locator('[data-section=IMPRESSION][data-changed=true]').waitFor({ timeout: 15000 });
  assert.equal((await edits()).at(-1).source_report, SOURCE_B);
  await until(async () => (await saves()).length === saved + 2, { timeoutMs: 10000 });
  const b = (await saves()).at(-1);
  assert.equal(b.source_report, SOURCE_B);
  assert.equal(b.original_source_report, SOURCE_B);
  assert.equal(b.iterations.length, 1);
  assert.doesNotMatch(b.edited_report, A_WORDS);

  await page.getByRole('button', { name: 'Copy entire report (with headings)' }).click();
  await until(async () => (await page.evaluate(() => window.__clip)).includes('meningioma'));
  const copied = await page.evaluate(() => window.__clip);
  assert.doesNotMatch(copied, A_WORDS);
  assert.match(copied, /^FINDINGS:\nNo acute infarct\. The ventricles are normal\. A 6 mm left frontal meningioma\./);
  assert.equal(await page.getByTestId('qc-floater-iteration').textContent(), 'v1');
  assert.deepEqual(await historyRows(page), [`Original ${SOURCE_B}`, `Edit 1 ${CORRECTION_B}`]);

  // The next correction runs on B's committed text, and the footer counts B's edits alone.
  const next = 'Remove the sentence about the ventricles';
  await page.locator('.report-mode-footer textarea').fill(next);
  await page.getByRole('button', { name: 'Regenerate with this correction' }).click();
  await page.getByTestId('qc-floater-iteration').filter({ hasText: 'v2' }).waitFor({ timeout: 15000 });
  await page.locator('[data-testid=qc-floater-section]').first().waitFor({ timeout: 15000 });
  const second = (await edits()).at(-1);
  assert.match(second.source_report, /meningioma/);
  assert.doesNotMatch(second.source_report, A_WORDS);
  assert.deepEqual(await historyRows(page), [`Original ${SOURCE_B}`, `Edit 1 ${CORRECTION_B}`, `Edit 2 ${next}`]);
  await page.close();
  await main.close();
});

test('a save that fails on every call: the edit stays with "Not saved", and starting again asks "Discard unsaved review?" (Keep keeps, Discard clears)', async () => {
  await clearFaults();
  const { main, page } = await readyToGenerate();
  await fault({ route: 'save', status: 500, body: { detail: 'Database unavailable' }, times: 1000 });
  const saved = (await saves()).length;
  await page.getByRole('button', { name: 'Generate edits' }).click();
  const subtitle = page.getByTestId('qc-floater-subtitle');
  await subtitle.filter({ hasText: /^Not saved: .*Database unavailable/ }).waitFor({ timeout: 15000 });
  assert.equal(await page.locator('[data-testid=qc-floater-section] textarea').count(), 2, 'the edited report stays on screen');
  assert.equal(await page.getByText('Something went wrong').count(), 0);

  await page.getByRole('button', { name: 'Minimize to corrections' }).click();
  const failure = page.getByTestId('qc-save-error');
  await failure.waitFor();
  assert.match(await failure.textContent(), /^Not saved: .*Database unavailable/);

  const dialog = page.getByRole('dialog', { name: 'Discard unsaved review?' });
  for (const press of [() => page.getByRole('button', { name: 'New report' }).click(), () => pasteText(page, SOURCE_B)]) {
    await press();
    await dialog.waitFor();
    await dialog.getByRole('button', { name: 'Keep' }).click();
    await dialog.waitFor({ state: 'detached' });
    assert.equal(await page.getByRole('button', { name: 'Open edited report' }).count(), 1, 'the review is kept');
    assert.equal(await failure.count(), 1, 'with its failure shown');
  }
  await page.getByRole('button', { name: 'Open edited report' }).click();
  await page.getByRole('button', { name: 'Start a new review' }).click();
  await dialog.getByRole('button', { name: 'Discard' }).click();
  await page.locator('[data-testid=qc-correction]').waitFor();
  assert.equal(await page.getByRole('button', { name: 'Open edited report' }).count(), 0, 'an empty review');
  assert.equal(await failure.count(), 0);
  assert.equal(await page.getByTestId('qc-paste').getAttribute('title'), 'Paste source report');
  assert.equal((await saves()).length, saved + 1, 'only the automatic save was tried');
  await clearFaults();
  await page.close();
  await main.close();
});

test('a source pasted with CRLF line ends: sections the edit left alone are not marked changed', async () => {
  await clearFaults();
  const crlf = 'FINDINGS:\r\nLungs are clear.\r\nNo pleural effusion.\r\n\r\nIMPRESSION:\r\nNo significant abnormality.';
  const done = {
    request_id: 'crlf-1',
    sections: [
      { name: 'FINDINGS', body: 'Lungs are clear.\nNo pleural effusion.', changed: false },
      { name: 'IMPRESSION', body: 'An indeterminate pulmonary nodule.', changed: true },
    ],
    extras: { change_type: 'add_finding', execution_path: 'surgical' },
    diagnosis_tags: null,
    critic_passed: true,
    critic_issues: [],
    escalated_to_full: false,
  };
  // A back-end that answers with LF line ends whatever it was sent.
  await fault({ route: 'edit-report-stream', events: [{ event: 'request_id', data: { request_id: 'crlf-1' } }, { event: 'done', data: done }] });
  const { main, page } = await floater();
  await page.click('.collapsed-pill');
  await pasteText(page, crlf);
  await page.fill('[data-testid=qc-correction]', 'The impression should mention an indeterminate pulmonary nodule.');
  await page.getByRole('button', { name: 'Generate edits' }).click();
  await page.locator('[data-section=IMPRESSION]').waitFor({ timeout: 15000 });
  assert.equal(await page.locator('[data-section=FINDINGS]').getAttribute('data-changed'), 'false');
  assert.equal(await page.locator('[data-section=IMPRESSION]').getAttribute('data-changed'), 'true');
  assert.doesNotMatch((await edits()).at(-1).source_report, /\r/);
  // The "Diff" toggle, by its text: only the changed section turns into a diff.
  await page.getByRole('button', { name: 'Diff', exact: true }).click();
  await page.locator('[data-section=IMPRESSION] [data-diff]').first().waitFor();
  assert.equal(await page.locator('[data-section=FINDINGS] [data-diff]').count(), 0);
  await page.close();
  await main.close();
});
