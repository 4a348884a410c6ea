// The QC reviewer's dashboard, history and settings in the built app against the stand-ins:
// the figures the stand-in computes, the pager over 41 reviews, the floater asked for collapsed,
// and the two chords with a fake host that can refuse one.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { idTokenFor, until } from './harness.mjs';
import { onboarded, setUpApp, signIn, waitPath } from './fixtures/app/harness.mjs';
import { seedUsers } from '../../standin/seed.mjs';

const qc = seedUsers.find((u) => u.role === 'qc_reviewer');
const BASE = '/api/v5/qc-review';

let env;
before(async () => {
  env = await setUpApp();
});
after(() => env?.stop());

const backend = () => env.standins.urls.backend;
async function api(path, init = {}) {
  const token = await idTokenFor(env.standins.urls.identity, qc.email, qc.password);
  const r = await fetch(`${backend()}${BASE}${path}`, {
    ...init,
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
  });
  assert.equal(r.status, 200);
  return r.json();
}

/** Saves reviews through the stand-in's own API until the reviewer has `n`. */
async function haveReviews(n) {
  const { total } = await api('/stats');
  for (let i = total; i < n; i++) {
    await api('/save', {
      method: 'POST',
      body: JSON.stringify({
        request_id: `fill-${i}`,
        patient_info: { age: 40 + i, gender: 'F', modality: 'CT', study_name: `Study ${i}`, history: '', organs: [] },
        source_report: 'FINDINGS:\nNormal.',
        original_source_report: 'FINDINGS:\nNormal.',
        edit_dictation: 'x',
        edited_report: 'FINDINGS:\nNormal.',
        edited_sections: [],
        rejected_sections: [],
        iterations: [],
        diagnosis_tags: null,
        change_type: 'wording_change',
        execution_path: 'fast',
        critic_passed: true,
        critic_issues: [],
        escalated_to_full: false,
      }),
    });
  }
}

/** Signed in on an origin of its own, so storage and session start afresh. */
async function signedIn({ storage = {} } = {}) {
  const s = await env.session();
  const page = await s.open('/auth', { storage: { ...onboarded, ...storage }, fakeHost: true });
  await page.locator('#login-email').waitFor({ timeout: 10000 });
  await signIn(page, qc);
  await waitPath(page, '/qc-dashboard');
  return page;
}

const hostCalls = (page, cmd) => page.evaluate((c) => window.__fakeHost.state.commands.filter((x) => x.cmd === c).map((x) => x.args), cmd);

test('the dashboard shows the stand-in figures and the latest reviews; the floater is asked for collapsed', async () => {
  const stats = await api('/stats');
  const recent = await api('/history?page=1&page_size=10');
  const page = await signedIn();
  const card = (name) => page.locator(`[data-card=${name}]`);
  await card('total').locator('[data-value]').waitFor();
  assert.equal(await card('total').locator('[data-value]').textContent(), stats.total.toLocaleString('en-US'));
  const rate = stats.total ? Math.round((stats.passed / stats.total) * 100) : 0;
  assert.equal(await card('pass-rate').locator('[data-value]').textContent(), `${rate}%`);
  assert.equal(await page.locator('[data-card=recent] tbody tr[data-review]').count(), recent.items.length);
  if (recent.items.length) await page.getByText(`Showing ${recent.items.length} most recent`).waitFor();
  await until(async () => (await hostCalls(page, 'open_floater_window')).length > 0);
  assert.deepEqual((await hostCalls(page, 'open_floater_window'))[0], { expand: false });
  await page.close();
});

test('a failed stats call shows its message and leaves the cards at 0', async () => {
  const page = await signedIn();
  await page.route(`**${BASE}/stats`, (route) => route.fulfill({ status: 500, contentType: 'application/json', body: '{"detail":"Stats are down"}' }));
  await page.click('[data-testid=sidebar] [data-item=qc_history]');
  await waitPath(page, '/qc-history');
  await page.goBack();
  await page.getByTestId('qc-dashboard-error').waitFor();
  assert.equal(await page.locator('[data-card=total] [data-value]').textContent(), '0');
  assert.equal(await page.locator('[data-card=pass-rate] [data-band]').count(), 0);
  await page.getByText('No saved reviews yet').waitFor();
  await page.close();
});

test('history over 41 reviews: 20 a page, the last page shows 41–41 of 41', async () => {
  await haveReviews(41);
  const page = await signedIn();
  await page.click('[data-testid=sidebar] [data-item=qc_history]');
  await waitPath(page, '/qc-history');
  await page.getByTestId('qc-history-count').filter({ hasText: '41 reviews saved' }).waitFor();
  await page.getByTestId('qc-history-range').filter({ hasText: 'Showing 1–20 of 41' }).waitFor();
  assert.equal(await page.locator('tbody tr[data-review]').count(), 20);
  assert.equal(await page.getByRole('button', { name: 'Previous page' }).isDisabled(), true);
  const next = page.getByRole('button', { name: 'Next page' });
  await next.click();
  await page.getByTestId('qc-history-page').filter({ hasText: 'Page 2 of 3' }).waitFor();
  await next.click();
  await page.getByTestId('qc-history-page').filter({ hasText: 'Page 3 of 3' }).waitFor();
  await page.getByTestId('qc-history-range').filter({ hasText: 'Showing 41–41 of 41' }).waitFor();
  assert.equal(await page.locator('tbody tr[data-review]').count(), 1);
  assert.equal(await next.isDisabled(), true);
  await page.close();
});

test('a failed history load says so in the card and "Try again" loads the page', async () => {
  const page = await signedIn();
  // The dashboard's own history call is answered first.
  await page.locator('[data-card=recent] tbody tr[data-review]').first().waitFor();
  await fetch(`${backend()}/api/test/faults/qc`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ route: 'history', status: 500, body: { detail: 'History is down' } }) });
  await page.click('[data-testid=sidebar] [data-item=qc_history]');
  await waitPath(page, '/qc-history');
  const error = page.getByTestId('qc-history-error');
  await error.waitFor();
  assert.match(await error.textContent(), /History is down/);
  await error.getByRole('button', { name: 'Try again' }).click();
  await page.locator('tbody tr[data-review]').first().waitFor();
  assert.equal(await error.count(), 0);
  await page.close();
});

async function openSettings(page) {
  await page.click('[data-testid=sidebar] [data-item=settings]');
  await waitPath(page, '/qc-settings');
  await page.locator('[data-chord-card=ptt]').waitFor({ timeout: 15000 });
}
const caps = (card) => card.getByTestId('key-caps').locator('kbd').allTextContents();
const SHIFT_Q = JSON.stringify({ modifiers: ['SHIFT'], code: 'KeyQ', display: 'Shift + Q' });

test('push-to-talk takes F8 alone and refuses a bare letter; the floater chord keeps waiting for a modifier', async () => {
  const page = await signedIn({ storage: { quorel_ptt_shortcut: SHIFT_Q } });
  await openSettings(page);
  // The saved chord is handed to the host once the page is shown.
  await until(async () => (await hostCalls(page, 'update_ptt_shortcut')).some((a) => a.code === 'KeyQ'));
  const ptt = page.locator('[data-chord-card=ptt]');
  const floater = page.locator('[data-chord-card=floater]');

  await ptt.getByRole('button', { name: 'Customize' }).click();
  await ptt.getByTestId('chord-capture').waitFor();
  await page.keyboard.press('KeyZ');
  await ptt.getByText('A single key would stop working in every other program. Use a function key (F1–F12) or add a modifier (Ctrl, Shift, Alt).').waitFor();
  assert.equal(await ptt.getByTestId('chord-capture').count(), 1, 'still capturing');
  await page.keyboard.press('F8');
  assert.deepEqual(await caps(ptt), ['F8']);
  assert.equal(await ptt.getByRole('alert').count(), 0, 'the refusal goes once a usable key is pressed');
  await ptt.getByRole('button', { name: 'Save Shortcut' }).click();
  await ptt.getByText('Shortcut saved successfully').waitFor();
  assert.deepEqual((await hostCalls(page, 'update_ptt_shortcut')).at(-1), { modifiers: [], code: 'F8' });
  assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('quorel_ptt_shortcut'))).code, 'F8');

  await floater.getByRole('button', { name: 'Customize' }).click();
  await floater.getByTestId('chord-capture').waitFor();
  await page.keyboard.press('F8');
  assert.equal(await floater.getByTestId('chord-capture').count(), 1, 'F8 alone is no floater chord');
  assert.equal(await floater.getByRole('button', { name: 'Save Shortcut' }).count(), 0);
  await page.keyboard.press('Control+Alt+KeyL');
  await floater.getByRole('button', { name: 'Save Shortcut' }).waitFor();
  await page.close();
});

test('neither chord card takes F9, Alt+C or the other card\'s chord; a bare letter saved by an older version is not registered', async () => {
  const BARE_Q = JSON.stringify({ modifiers: [], code: 'KeyQ', display: 'Q' });
  const page = await signedIn({ storage: { tessaly_voice_ptt_shortcut: BARE_Q } });
  await openSettings(page);
  const ptt = page.locator('[data-chord-card=ptt]');
  const floater = page.locator('[data-chord-card=floater]');
  await ptt
    .getByText(
      'Press once to start recording, press again to stop — same as clicking the mic button. Works globally, even when PACS is focused. Any key or combo works (single function key, chord, etc.) except F9, which opens the floater.',
      { exact: true },
    )
    .waitFor({ timeout: 2000 });
  // The migrated bare Q reads as no chord: the default is shown and nothing of it reaches the host.
  assert.deepEqual(await caps(ptt), ['Shift', 'Z']);
  await page.waitForTimeout(300);
  assert.deepEqual(await hostCalls(page, 'update_ptt_shortcut'), []);

  const refusedOn = async (card, key, text) => {
    await card.getByRole('button', { name: 'Customize' }).click();
    await card.getByTestId('chord-capture').waitFor();
    await page.keyboard.press(key);
    await card.getByText(text).waitFor();
    assert.equal(await card.getByTestId('chord-capture').count(), 1, `${key}: still capturing`);
    assert.equal(await card.getByRole('button', { name: 'Save Shortcut' }).count(), 0);
    await card.getByRole('button', { name: 'Cancel' }).click();
  };
  const globalBefore = (await hostCalls(page, 'update_global_shortcut')).length;
  await refusedOn(ptt, 'F9', 'F9 opens the floater. Pick a different one.');
  await refusedOn(ptt, 'Alt+KeyC', 'Alt + C generates the report. Pick a different one.');
  await refusedOn(ptt, 'Shift+KeyX', 'Shift + X is the floater window shortcut. Pick a different one.');
  await refusedOn(floater, 'Shift+KeyZ', 'Shift + Z is the push-to-talk shortcut. Pick a different one.');
  await refusedOn(floater, 'Alt+KeyC', 'Alt + C generates the report. Pick a different one.');
  assert.deepEqual(await hostCalls(page, 'update_ptt_shortcut'), []);
  assert.equal((await hostCalls(page, 'update_global_shortcut')).length, globalBefore);

  // Once push-to-talk moves to Ctrl+K, Shift+Z is free for the floater and Ctrl+K is not.
  await ptt.getByRole('button', { name: 'Customize' }).click();
  await page.keyboard.press('Control+KeyK');
  await ptt.getByRole('button', { name: 'Save Shortcut' }).click();
  await ptt.getByText('Shortcut saved successfully').waitFor();
  await refusedOn(floater, 'Control+KeyK', 'Ctrl + K is the push-to-talk shortcut. Pick a different one.');
  await floater.getByRole('button', { name: 'Customize' }).click();
  await page.keyboard.press('Shift+KeyZ');
  await floater.getByRole('button', { name: 'Save Shortcut' }).click();
  await floater.getByText('Shortcut saved successfully').waitFor();
  assert.deepEqual((await hostCalls(page, 'update_global_shortcut')).at(-1), { modifiers: ['SHIFT'], code: 'KeyZ' });
  await page.close();
});

test('an "occupied" refusal shows the in-use text, keeps storage and sends the chord in force again', async () => {
  const page = await signedIn({ storage: { quorel_ptt_shortcut: SHIFT_Q } });
  await page.evaluate(() =>
    window.__fakeHost.setScript({
      update_ptt_shortcut: (args) => {
        if (args.code === 'KeyK') throw 'Failed to register PTT shortcut: key is occupied';
        return null;
      },
    }),
  );
  await openSettings(page);
  const ptt = page.locator('[data-chord-card=ptt]');
  assert.deepEqual(await caps(ptt), ['Shift', 'Q']);
  await until(async () => (await hostCalls(page, 'update_ptt_shortcut')).length > 0);
  const already = (await hostCalls(page, 'update_ptt_shortcut')).length;
  await ptt.getByRole('button', { name: 'Customize' }).click();
  await page.keyboard.press('Control+KeyK');
  await ptt.getByRole('button', { name: 'Save Shortcut' }).click();
  await ptt.getByText('That key is already in use by another shortcut. Pick a different one.').waitFor();
  await until(async () => (await hostCalls(page, 'update_ptt_shortcut')).length === already + 2);
  assert.deepEqual((await hostCalls(page, 'update_ptt_shortcut')).slice(already), [
    { modifiers: ['CONTROL'], code: 'KeyK' },
    { modifiers: ['SHIFT'], code: 'KeyQ' },
  ]);
  assert.equal(await page.evaluate(() => localStorage.getItem('quorel_ptt_shortcut')), SHIFT_Q);
  assert.equal(await ptt.getByText('Shortcut saved successfully').count(), 0);
  await page.close();
});
