// The built app's settings section against the stand-ins: the report preferences saved
// optimistically (and put back on failure), the profile form that never sends a region, and the
// two chords with a fake host that can refuse one. The clock-driven notice test runs in a
// browser context of its own.
import { after, before, beforeEach, test } from 'node:test';
import assert from 'node:assert/strict';
import { control, idTokenFor, launchBrowser, until, pauseSoon } from './harness.mjs';
import { onboarded, openAppPage, setUpApp, signIn, waitPath } from './fixtures/app/harness.mjs';
import { seedUsers } from '../../standin/seed.mjs';

const [radiologist] = seedUsers;
const PROFILE = '/agentic/api/v2/auth/profile';

let env, backend;
before(async () => ({ backend } = env = await setUpApp()));
after(() => env?.stop());
// Every test starts from the seeded profile.
beforeEach(() => control(backend, '/__control/reset', {}));

const profilePuts = async () =>
  (await control(backend, '/__control/log')).entries.filter((e) => e.method === 'PUT' && e.path === PROFILE);

/** Changes the radiologist's stored profile straight at the stand-in. */
async function storeProfile(body) {
  const token = await idTokenFor(env.standins.urls.identity, radiologist.email, radiologist.password);
  const r = await fetch(`${backend}/api/v2/auth/profile`, {
    method: 'PUT',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
    body: JSON.stringify(body),
  });
  assert.equal(r.status, 200);
}

async function openSettings(page) {
  await signIn(page, radiologist);
  await waitPath(page, '/');
  await page.click('[data-testid=sidebar] [data-item=settings]');
  await page.locator('[data-section=detail-level]').waitFor({ timeout: 15000 });
}

/**
 * Holds the page's profile saves until `release()`, after which they all pass.
 * A held save lets a test click while it is in flight.
 */
async function holdProfileSaves(page) {
  const held = [];
  let released = false;
  await page.route(`**${PROFILE}`, async (route) => {
    // A save sent just before the release can reach the route just after it.
    if (route.request().method() !== 'PUT' || released) return route.fallback();
    await new Promise((release) => held.push(release));
    return route.fallback();
  });
  return {
    count: () => held.length,
    release: () => {
      released = true;
      held.splice(0).forEach((r) => r());
    },
  };
}

const chosen = (page, section) =>
  page.locator(`[data-section=${section}] button[aria-pressed=true]`).evaluateAll((els) => els.map((e) => e.dataset.option));

test('the level already chosen sends nothing; a click while a save is in flight is ignored', async () => {
  const s = await env.session();
  const page = await s.open('/auth', { storage: onboarded });
  await openSettings(page);
  const before = (await profilePuts()).length;
  await page.click('[data-section=detail-level] [data-option=simple]');
  await page.click('[data-section=writing-style] [data-group=impression] [data-option=standard]');
  assert.equal((await profilePuts()).length, before, 'nothing sent for the choices in force');

  const hold = await holdProfileSaves(page);
  await page.click('[data-section=detail-level] [data-option=enhanced]');
  await until(() => hold.count() === 1);
  assert.deepEqual(await chosen(page, 'detail-level'), ['enhanced'], 'shown at once');
  assert.equal(await page.locator('[data-section=detail-level] [data-option=simple]').isDisabled(), true);
  await page.getByText('Saving…').waitFor();
  await page.click('[data-section=writing-style] [data-group=advice] [data-option=omit]');
  await page.click('[data-section=writing-style] [data-group=advice] [data-option=omit]');
  hold.release();
  await page.locator('[data-section=detail-level]').getByText('Preference saved').waitFor();
  await page.locator('[data-section=writing-style]').getByText('Preferences saved').waitFor();
  const puts = (await profilePuts()).slice(before).map((e) => JSON.parse(e.body));
  assert.deepEqual(puts, [
    { report_detail_level: 'enhanced' },
    { onboarding: { report_prefs: { impression: 'standard', normals: 'standard', advice: 'omit' } } },
  ]);
  await page.close();
});

test('the foot of the page shows the logo and the badge from the renditions for their size', async () => {
  const s = await env.session();
  const page = await s.open('/auth', { storage: onboarded });
  await openSettings(page);
  const images = page.locator('img[alt="Tessaly LM"], img[alt="HIPAA Compliant"]');
  await until(() => images.evaluateAll((els) => els.length === 2 && els.every((e) => e.complete && e.naturalWidth > 0)));
  const shown = await images.evaluateAll((els) =>
    els.map((e) => ({ current: new URL(e.currentSrc).pathname, height: e.getBoundingClientRect().height })),
  );
  // The full-size images (2957 × 1164 and 938 × 938) stay the fallback only.
  assert.deepEqual(shown, [
    { current: '/assets/logo-40.png', height: 40 },
    { current: '/assets/hipaa-badge-48.png', height: 48 },
  ]);
  await page.close();
});

test('a failed writing-style save puts back all three previous choices and shows the failure', async () => {
  await storeProfile({ onboarding: { report_prefs: { impression: 'concise', normals: 'brief', advice: 'omit' } } });
  const s = await env.session();
  const page = await s.open('/auth', { storage: onboarded });
  await openSettings(page);
  assert.deepEqual(await chosen(page, 'writing-style'), ['concise', 'brief', 'omit']);

  const hold = await holdProfileSaves(page);
  await control(backend, '/__control/fault', { method: 'PUT', path: PROFILE, status: 422, body: { detail: 'Preferences are locked' } });
  await page.click('[data-section=writing-style] [data-group=normals] [data-option=exhaustive]');
  await until(() => hold.count() === 1);
  // Another group's click during the save changes nothing, now or after the failure.
  await page.click('[data-section=writing-style] [data-group=impression] [data-option=descriptive]');
  assert.deepEqual(await chosen(page, 'writing-style'), ['concise', 'exhaustive', 'omit']);
  hold.release();
  const banner = page.getByTestId('settings-banner');
  await banner.filter({ hasText: 'Preferences are locked' }).waitFor();
  assert.equal(await banner.getAttribute('data-kind'), 'error');
  assert.deepEqual(await chosen(page, 'writing-style'), ['concise', 'brief', 'omit']);
  assert.equal(await page.getByText('Preferences saved').count(), 0);
  assert.equal((await profilePuts()).length, 2, 'the stand-in change and the one failed save');
  await page.close();
});

test('a region stored as EU shows "European Union", read-only; a name save sends no region and keeps it', async () => {
  await storeProfile({ region: 'EU', specialization: 'Neuroradiology' });
  const s = await env.session();
  const page = await s.open('/auth', { storage: onboarded });
  await openSettings(page);
  const region = page.locator('#settings-region');
  await until(async () => (await region.evaluate((el) => el.selectedOptions[0].textContent)) === 'European Union');
  assert.equal(await region.isDisabled(), true);
  assert.deepEqual(await region.locator('option').evaluateAll((os) => os.map((o) => o.value)), ['US', 'EU', 'IN']);
  assert.equal(await page.locator('#settings-email').isDisabled(), true);
  await page.fill('#settings-name', 'Dr. Asha R. Rao');
  const before = (await profilePuts()).length;
  await page.getByRole('button', { name: 'Save Changes' }).click();
  // The banner comes after the save and the reload, and stays for 3 s.
  await page.getByTestId('settings-banner').filter({ hasText: 'Profile updated successfully' }).waitFor();
  const [put] = (await profilePuts()).slice(before);
  assert.deepEqual(JSON.parse(put.body), { name: 'Dr. Asha R. Rao', specialization: 'Neuroradiology' });
  const stored = env.standins.backend.db.prepare('SELECT name, region FROM users WHERE firebase_uid = ?').get(radiologist.uid);
  assert.deepEqual({ ...stored }, { name: 'Dr. Asha R. Rao', region: 'EU' });
  assert.equal(await page.inputValue('#settings-name'), 'Dr. Asha R. Rao');
  await page.close();
});

const ALT_Q = JSON.stringify({ modifiers: ['ALT'], code: 'KeyQ', display: 'Alt + Q' });
const caps = (card) => card.getByTestId('key-caps').locator('kbd').allTextContents();

test('a floater chord the host refuses as taken: the in-use text, storage unchanged, the old chord sent again', async () => {
  const s = await env.session();
  const page = await s.open('/auth', { storage: { ...onboarded, quorel_global_shortcut: ALT_Q }, fakeHost: true });
  await page.evaluate(() =>
    window.__fakeHost.setScript({
      update_global_shortcut: (args) => {
        if (args.code === 'KeyK') throw 'Failed to register shortcut: HotKey already registered: ctrl+shift+KeyK';
        return null;
      },
    }),
  );
  await openSettings(page);
  const card = page.locator('[data-chord-card=floater]');
  assert.deepEqual(await caps(card), ['Alt', 'Q']);
  await card.getByRole('button', { name: 'Customize' }).click();
  const box = card.getByTestId('chord-capture');
  await box.waitFor();
  assert.equal(await box.evaluate((el) => el === document.activeElement), true, 'the box has the focus');
  // A click elsewhere does not take the focus away from the box.
  await page.click('[data-section=detail-level] h3');
  await until(() => box.evaluate((el) => el === document.activeElement));
  // Held modifiers show on the caps, and capture goes on.
  await page.keyboard.down('Control');
  await page.keyboard.down('Shift');
  assert.deepEqual(await caps(card), ['Ctrl', 'Shift']);
  assert.equal(await box.count(), 1, 'still capturing');
  await page.keyboard.press('KeyK');
  await page.keyboard.up('Shift');
  await page.keyboard.up('Control');
  assert.deepEqual(await caps(card), ['Ctrl', 'Shift', 'K']);
  assert.equal(await card.getByTestId('key-caps').getAttribute('data-highlighted'), 'true');

  const sent = () =>
    page.evaluate(() => window.__fakeHost.state.commands.filter((c) => c.cmd === 'update_global_shortcut').map((c) => c.args));
  const already = (await sent()).length;
  await card.getByRole('button', { name: 'Save Shortcut' }).click();
  await card.getByText('This shortcut is already in use by another application. Please try a different combination.').waitFor();
  await until(async () => (await sent()).length === already + 2);
  assert.deepEqual((await sent()).slice(already), [
    { modifiers: ['CONTROL', 'SHIFT'], code: 'KeyK' },
    { modifiers: ['ALT'], code: 'KeyQ' },
  ]);
  assert.equal(await page.evaluate(() => localStorage.getItem('quorel_global_shortcut')), ALT_Q);
  assert.equal(await card.getByText('Shortcut saved successfully').count(), 0);

  // A chord the host accepts is stored once it has answered.
  await card.getByRole('button', { name: 'Customize' }).click();
  await page.keyboard.press('Control+Alt+KeyL');
  await card.getByRole('button', { name: 'Save Shortcut' }).click();
  await card.getByText('Shortcut saved successfully').waitFor();
  assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('quorel_global_shortcut'))), {
    modifiers: ['CONTROL', 'ALT'],
    code: 'KeyL',
    display: 'Ctrl + Alt + L',
  });
  assert.deepEqual((await sent()).at(-1), { modifiers: ['CONTROL', 'ALT'], code: 'KeyL' });
  await page.close();
});

test('Reset to Default shows only away from the default; the microphone chord stays in the page and is announced', async () => {
  const s = await env.session();
  const page = await s.open('/auth', { storage: onboarded, fakeHost: true });
  await openSettings(page);
  const mic = page.locator('[data-chord-card=mic]');
  const floater = page.locator('[data-chord-card=floater]');
  assert.deepEqual(await caps(mic), ['Ctrl', 'R']);
  assert.deepEqual(await caps(floater), ['Shift', 'X']);
  assert.equal(await mic.getByRole('button', { name: 'Reset to Default' }).count(), 0);
  assert.equal(await floater.getByRole('button', { name: 'Reset to Default' }).count(), 0);

  await page.evaluate(() => {
    window.__micChanged = 0;
    window.addEventListener('mic-shortcut-changed', () => (window.__micChanged += 1));
  });
  const hostCalls = () => page.evaluate(() => window.__fakeHost.state.commands.filter((c) => c.cmd.startsWith('update_')).length);
  const calls = await hostCalls();
  await mic.getByRole('button', { name: 'Customize' }).click();
  // A key without a modifier is not a chord: capture goes on.
  await page.keyboard.press('KeyM');
  assert.equal(await mic.getByTestId('chord-capture').count(), 1);
  await page.keyboard.press('Alt+KeyM');
  await mic.getByRole('button', { name: 'Save Shortcut' }).click();
  await mic.getByText('Shortcut saved successfully').waitFor();
  assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('quorel_mic_shortcut'))), { modifiers: ['ALT'], code: 'KeyM', display: 'Alt + M' });
  assert.equal(await page.evaluate(() => window.__micChanged), 1);
  assert.equal(await hostCalls(), calls, 'the host is not told of the microphone chord');
  await mic.getByRole('button', { name: 'Reset to Default' }).click();
  await until(async () => (await mic.getByRole('button', { name: 'Reset to Default' }).count()) === 0);
  assert.equal(await page.evaluate(() => localStorage.getItem('quorel_mic_shortcut')), null);
  assert.equal(await page.evaluate(() => window.__micChanged), 2);
  assert.deepEqual(await caps(mic), ['Ctrl', 'R']);

  // Two capture boxes at once: the newer one keeps the focus, and the two do not fight over it.
  await mic.getByRole('button', { name: 'Customize' }).click();
  await floater.getByRole('button', { name: 'Customize' }).click();
  const floaterBox = floater.getByTestId('chord-capture');
  await until(() => floaterBox.evaluate((el) => el === document.activeElement));
  const focusChanges = await page.evaluate(async () => {
    let n = 0;
    const count = () => (n += 1);
    document.addEventListener('focusin', count);
    await new Promise((r) => setTimeout(r, 300));
    document.removeEventListener('focusin', count);
    return n;
  });
  assert.equal(focusChanges, 0);
  await page.keyboard.press('Control+Shift+KeyJ');
  assert.deepEqual(await caps(floater), ['Ctrl', 'Shift', 'J']);
  assert.deepEqual(await caps(mic), ['Ctrl', 'R']);
  await page.close();
});

test('two fast clicks on Enhanced send one save, and its notice stays its 2 s through the save', async () => {
  // The page clock in a browser context of its own.
  const own = await launchBrowser();
  try {
    await own.context.route('**/*', (route) => {
      const { hostname, protocol } = new URL(route.request().url());
      return protocol === 'data:' || ['127.0.0.1', 'localhost'].includes(hostname) ? route.continue() : route.abort();
    });
    const s = await env.session();
    const page = await openAppPage(own.context, s.origin + '/auth', { storage: onboarded, fakeHost: true, clock: true });
    await openSettings(page);
    const before = (await profilePuts()).length;
    // Time stands still from here: only the test moves it.
    await pauseSoon(page, 1000);
    await page.locator('[data-section=detail-level] [data-option=enhanced]').dblclick();
    const notice = page.locator('[data-section=detail-level]').getByText('Preference saved');
    await notice.waitFor({ timeout: 10000 });
    assert.equal((await profilePuts()).length - before, 1);
    assert.deepEqual(await chosen(page, 'detail-level'), ['enhanced']);
    await page.clock.runFor(1990);
    assert.equal(await notice.isVisible(), true, 'still shown just before 2 s');
    await page.clock.runFor(20);
    await until(async () => (await notice.count()) === 0);
    await page.close();
  } finally {
    await own.close();
  }
});
