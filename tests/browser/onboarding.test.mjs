// The onboarding journey in the built app against the stand-ins: the welcome's way in, the
// screens in order and their stored state, the claim's sign-up and profile saves, the template
// dialog and the way out into the workspace.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { control, until } from './harness.mjs';
import { appStorage, setUpApp, signIn, waitPath } from './fixtures/app/harness.mjs';
import { seedUsers } from '../../standin/seed.mjs';

const [radiologist] = seedUsers;
const KEY = 'quor_journey_v1';

let env, backend, identity;
before(async () => ({ backend, identity } = env = await setUpApp()));
after(() => env?.stop());

const backendLog = async () => (await control(backend, '/__control/log')).entries;
const identityLog = async () => (await control(identity, '/__control/log')).entries;
const journeyOf = (page) => page.evaluate((k) => JSON.parse(localStorage.getItem(k)), KEY);
const journeyStorage = (screen, ctx) => ({ [KEY]: JSON.stringify({ screen, ctx }) });
const frame = (page) => page.locator('.quor-journey .journey');

// The reveal's delays shrink to a thousandth under "no-anim".
const NO_ANIM = () => document.addEventListener('DOMContentLoaded', () => document.documentElement.classList.add('no-anim'));

test('a new computer goes from the welcome into the journey: the reveal, the name without its title, forward screen by screen, stored at every change', async () => {
  const s = await env.session();
  const page = await s.open('/', { storage: {} });
  await page.addInitScript(NO_ANIM);
  await page.reload();
  await waitPath(page, '/onboarding');
  await page.getByText('What can we call you?').waitFor();
  assert.equal(await frame(page).getAttribute('class'), 'journey theme-dravik');
  assert.equal(await frame(page).getAttribute('data-act'), '1');
  assert.equal(await page.getByRole('button', { name: 'Log in' }).count(), 1);

  const begin = page.getByRole('button', { name: /^Let's begin/ });
  await page.getByLabel('Your name').fill('   ');
  await page.getByRole('radio', { name: 'Nuclear medicine' }).click();
  assert.equal(await begin.isDisabled(), true, 'a name of spaces only');
  await page.getByLabel('Your name').fill('Dr. Asha Rao');
  assert.equal(await page.getByLabel('Your name').inputValue(), 'Asha Rao');
  assert.equal((await journeyOf(page)).ctx.name, 'Asha Rao');
  await page.getByLabel('Your name').fill('Drake');
  assert.equal((await journeyOf(page)).ctx.name, 'Drake');
  assert.equal(await begin.textContent(), "Let's begin, Dr. Drake");
  await begin.click();

  await page.getByText("Dr. Drake, what's your personal record for cases in a day?").waitFor();
  assert.equal(await frame(page).getAttribute('data-act'), '2');
  assert.deepEqual(await page.getByTestId('doctor-line').locator('span').allTextContents(), ['Dr. Drake', '', 'Nuclear medicine']);
  assert.equal((await journeyOf(page)).screen, 'challenge');
  // A reload keeps screen and context; the screen's own progress starts again.
  await page.reload();
  await page.getByText("Dr. Drake, what's your personal record for cases in a day?").waitFor();
  await page.getByRole('radio', { name: '20–30' }).click();
  await page.getByText("ahead of the world's radiologists").waitFor();
  assert.match(await page.getByTestId('range-meter').innerText(), /78%[\s\S]*You're carrying more than most\./);
  const slider = page.getByLabel('Minutes per report');
  await slider.waitFor();
  assert.equal(await page.getByText('Drag to set your average').count(), 1);
  assert.equal(await page.getByRole('button', { name: "Let's try Quorel" }).count(), 0, 'not before the slider moves');
  await slider.fill('20');
  await page.getByText("Careful and complete. Nobody's rushing you.").waitFor();
  await page.getByText('about 20+ minutes per report').waitFor();
  await page.getByRole('button', { name: "Let's try Quorel" }).click();
  await until(async () => (await journeyOf(page)).screen === 'sandbox');
  assert.equal(await frame(page).getAttribute('data-act'), '3');
  assert.deepEqual((await journeyOf(page)).ctx, {
    name: 'Drake',
    spec: 'Nuclear medicine',
    maxRange: '20-30',
    minutes: 20,
    region: 'EU',
    prefs: { impression: 'standard', normals: 'standard', advice: 'include' },
    theme: 'dark',
    palette: 'aurora',
    sandboxDone: false,
  });
  await page.close();
});

test('unreadable stored state starts over at the first screen', async () => {
  const s = await env.session();
  const page = await s.open('/onboarding', { storage: { [KEY]: '{"screen":"claim",' } });
  await until(async () => (await frame(page).getAttribute('data-act')) === '1');
  await page.close();
});

test('signed out: payoff and claim show the stored report time; the claim signs up, then saves the profile, then the onboarding answers; templates; "Start my day" ends in the workspace', async () => {
  await control(backend, '/__control/reset', {});
  await control(identity, '/__control/reset', {});
  const s = await env.session();
  const ctx = { name: 'Asha', spec: 'Nuclear medicine', maxRange: '10-20', minutes: 15, reportTime: 75 };
  const page = await s.open('/onboarding', { storage: journeyStorage('payoff', ctx) });
  await page.getByText('New personal best').waitFor();
  assert.equal(await page.getByTestId('payoff-hero').innerText(), '1m 15s');
  assert.equal(await page.getByTestId('payoff-multiplier').innerText(), '12× faster');
  await page.getByRole('button', { name: 'Claim your spot' }).click();

  await page.getByText('Claim your spot, Dr. Asha.').waitFor();
  await page.getByText('Create your account to save your setup and your new best of 1m 15s.').waitFor();
  assert.equal(await page.getByRole('radio', { name: 'EU' }).getAttribute('aria-checked'), 'true');
  const create = page.getByRole('button', { name: 'Create account' });
  const email = page.getByPlaceholder('you@hospital.org');
  const password = page.getByPlaceholder('At least 6 characters');
  assert.equal(await password.getAttribute('type'), 'password');
  for (const [e, p, disabled] of [
    ['asha@hospital', 'secret-1', true],
    ['asha@hospital.org', '12345', true],
    ['asha@hospital.org', '123456', false],
  ]) {
    await email.fill(e);
    await password.fill(p);
    assert.equal(await create.isDisabled(), disabled, `${e} / ${p}`);
  }
  // An address already in use: the message, and the screen stays.
  await email.fill(radiologist.email);
  await create.click();
  await page.getByText('Email already in use').waitFor();
  assert.equal((await journeyOf(page)).screen, 'claim');

  await control(backend, '/__control/reset', {});
  const address = `asha-${Date.now()}@hospital.org`;
  await email.fill(`  ${address} `);
  await password.fill('secret-123');
  await page.getByRole('radio', { name: 'US' }).click();
  await create.click();
  await page.getByText('Your templates, your way.').waitFor({ timeout: 20000 });
  assert.ok((await identityLog()).some((e) => e.path.endsWith('accounts:signUp')));
  const calls = (await backendLog()).filter((e) => e.method !== 'OPTIONS' && e.path.includes('/api/v2/auth/'));
  assert.deepEqual(
    calls.slice(0, 3).map((e) => `${e.method} ${e.path.replace('/agentic', '')}`),
    ['POST /api/v2/auth/login', 'PUT /api/v2/auth/profile', 'PUT /api/v2/auth/profile'],
  );
  assert.deepEqual(JSON.parse(calls[1].body), { name: 'Asha', specialization: 'Nuclear medicine', region: 'US' });
  assert.deepEqual(JSON.parse(calls[2].body), {
    onboarding: { max_cases_per_day: '10-20', avg_minutes_per_report: 15, report_prefs: { impression: 'standard', normals: 'standard', advice: 'include' } },
  });
  const everything = await page.evaluate(() => JSON.stringify({ ...localStorage }));
  assert.equal(everything.includes('secret-123'), false, 'the password is never stored');

  // Templates: the preview follows the list; the dialog lists a file once by name and size.
  assert.equal(await page.getByTestId('template-preview').locator('h2').innerText(), 'CT Chest');
  await page.getByRole('button', { name: 'MRI Spine' }).click();
  await page.getByTestId('template-preview').getByText('Back pain with radiculopathy.').waitFor();
  await page.getByRole('button', { name: 'Add your templates' }).click();
  const dialog = page.getByRole('dialog');
  await dialog.getByText('Add your templates').waitFor();
  const drop = (files) =>
    page.getByTestId('drop-zone').evaluate((zone, list) => {
      const dt = new DataTransfer();
      for (const [name, size] of list) dt.items.add(new File([new Uint8Array(size)], name));
      zone.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
    }, files);
  await drop([['chest.docx', 2048]]);
  await drop([['chest.docx', 2048]]);
  await drop([['chest.docx', 4096], ['notes.txt', 300]]);
  const rows = () => page.getByTestId('file-list').locator('li').allInnerTexts();
  assert.deepEqual((await rows()).map((t) => t.replace(/\s+/g, ' ').trim()), ['chest.docx 2 KB', 'chest.docx 4 KB', 'notes.txt 300 B']);
  await page.getByRole('button', { name: 'Remove' }).first().click();
  assert.equal((await rows()).length, 2);
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });

  await page.getByRole('button', { name: 'Add your templates' }).click();
  await page.getByRole('tab', { name: 'Paste text' }).click();
  const add = page.getByRole('button', { name: 'Add templates' });
  await page.getByLabel('Sample report').fill('   ');
  assert.equal(await add.isDisabled(), true);
  await page.getByLabel('Sample report').fill('  FINDINGS\nLungs clear.  ');
  await add.click();
  await page.getByText('Go read some scans,').waitFor();
  const paste = (await backendLog()).find((e) => e.method === 'POST' && e.path.endsWith('/api/v2/template-submissions/paste'));
  assert.deepEqual(JSON.parse(paste.body), { text: 'FINDINGS\nLungs clear.' });
  assert.equal(await frame(page).getAttribute('data-act'), '6');

  await page.getByRole('button', { name: 'Start my day' }).click();
  await waitPath(page, '/');
  await page.getByTestId('sidebar').waitFor();
  assert.equal(await page.evaluate((k) => localStorage.getItem(k), KEY), null);
  assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('app-storage')).state.onboardingCompleted), true);
  await page.close();
});

test('signed in: the claim saves the profile, preselects the stored region and sends a region only when one was pressed', async () => {
  const s = await env.session();
  const ctx = { name: 'Asha', spec: 'Radiation oncology', minutes: 9 };
  const page = await s.open('/auth', {
    storage: { 'app-storage': appStorage({ onboardingCompleted: false }), quor_has_account: '1', ...journeyStorage('claim', ctx) },
  });
  await signIn(page, radiologist);
  await waitPath(page, '/onboarding');
  await page.getByText('Keep your status, Dr. Asha.').waitFor();
  await page.getByText('Save your setup and your new best of 1m 42s to keep going.').waitFor();
  await page.getByText(radiologist.email).waitFor();
  assert.equal(await page.getByRole('button', { name: 'Log in' }).count(), 0);
  // The stored region is IN; the journey's default EU is not marked.
  assert.equal(await page.getByRole('radio', { name: 'IN' }).getAttribute('aria-checked'), 'true');
  assert.equal(await page.getByRole('radio', { name: 'EU' }).getAttribute('aria-checked'), 'false');

  await control(backend, '/__control/reset', {});
  await page.getByRole('button', { name: 'Save & continue' }).click();
  await page.getByText('Your templates, your way.').waitFor();
  const put = (await backendLog()).filter((e) => e.method === 'PUT' && e.path.endsWith('/api/v2/auth/profile'));
  assert.equal(put.length, 1);
  assert.deepEqual(JSON.parse(put[0].body), {
    name: 'Asha',
    specialization: 'Radiation oncology',
    onboarding: { avg_minutes_per_report: 9, report_prefs: { impression: 'standard', normals: 'standard', advice: 'include' } },
  });

  // Back on the claim screen, a pressed region goes with the save.
  await page.evaluate((k) => {
    const s = JSON.parse(localStorage.getItem(k));
    localStorage.setItem(k, JSON.stringify({ ...s, screen: 'claim' }));
  }, KEY);
  await page.reload();
  await page.getByText('Keep your status, Dr. Asha.').waitFor();
  await control(backend, '/__control/reset', {});
  await page.getByRole('radio', { name: 'US' }).click();
  await page.getByRole('button', { name: 'Save & continue' }).click();
  await page.getByText('Your templates, your way.').waitFor();
  const again = (await backendLog()).find((e) => e.method === 'PUT' && e.path.endsWith('/api/v2/auth/profile'));
  assert.equal(JSON.parse(again.body).region, 'US');
  await page.close();
});

test('"Add your templates" stays open while adding: a failure is shown in it, and the journey moves on only after a success', async () => {
  const s = await env.session();
  const page = await s.open('/auth', {
    storage: { 'app-storage': appStorage({ onboardingCompleted: false }), quor_has_account: '1', ...journeyStorage('templates', { name: 'Asha', spec: 'Neuroradiology' }) },
  });
  await signIn(page, radiologist);
  await waitPath(page, '/onboarding');
  await page.getByText('Your templates, your way.').waitFor();
  const held = [];
  await page.route('**/api/v2/template-submissions/paste', (route) => held.push(route));
  await page.getByRole('button', { name: 'Add your templates' }).click();
  const dialog = page.getByRole('dialog');
  await page.getByRole('tab', { name: 'Paste text' }).click();
  await page.getByLabel('Sample report').fill('FINDINGS\nLungs clear.');
  await page.getByRole('button', { name: 'Add templates' }).click();
  await dialog.getByRole('button', { name: 'Adding…' }).waitFor();
  await until(() => held.length === 1);

  // Every way out is shut while the templates are being added.
  await page.keyboard.press('Escape');
  await page.getByTestId('add-templates-overlay').click({ position: { x: 5, y: 5 } });
  assert.equal(await dialog.getByRole('button', { name: 'Close' }).isDisabled(), true);
  assert.equal(await dialog.getByRole('button', { name: 'Cancel' }).isDisabled(), true);
  assert.equal(await dialog.count(), 1);

  await held.shift().fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify({ detail: 'Storage is full' }) });
  await dialog.getByRole('alert').filter({ hasText: 'Storage is full' }).waitFor();
  assert.equal((await journeyOf(page)).screen, 'templates');

  // Once it has answered the dialog closes again, and a success moves the journey on.
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
  await page.getByRole('button', { name: 'Add your templates' }).click();
  await page.getByRole('tab', { name: 'Paste text' }).click();
  await page.getByLabel('Sample report').fill('FINDINGS\nLungs clear.');
  await page.getByRole('button', { name: 'Add templates' }).click();
  await until(() => held.length === 1);
  await held.shift().continue();
  await page.getByText('Go read some scans,').waitFor();
  assert.equal((await journeyOf(page)).screen, 'launch');
  await page.close();
});
