// The built app at start: the legacy onboarding rule, and markup in the server's record of the
// user shown as text.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { appStorage, setUpApp } from './fixtures/app/harness.mjs';
import { seedUsers } from '../../standin/seed.mjs';

const [radiologist] = seedUsers;
const onboarded = { 'app-storage': appStorage({ onboardingCompleted: true }), quor_has_account: '1' };

let env;
before(async () => {
  env = await setUpApp();
});
after(() => env?.stop());

const waitPath = (page, path, timeout = 10000) => page.waitForFunction((p) => location.pathname === p, path, { timeout });

async function signIn(page, { email, password }) {
  await page.fill('#login-email', email);
  await page.fill('#login-password', password);
  await page.click('button[type=submit]');
}

async function fillSignup(page, { name, email, password }) {
  await page.getByRole('button', { name: 'Sign up' }).click();
  await page.fill('#signup-name', name);
  await page.fill('#signup-email', email);
  await page.fill('#signup-password', password);
  await page.selectOption('#signup-specialization', 'radiology');
  await page.selectOption('#signup-region', 'IN');
  await page.click('button[type=submit]');
}

test('the legacy onboarding rule: a computer that already asked for the microphone skips the journey', async () => {
  const cases = [
    [{ microphone_permission_requested: 'true' }, '/', true],
    [{ microphone_permission_requested: 'true', quor_journey_v1: '{}' }, '/onboarding', false],
    [{}, '/onboarding', false],
  ];
  for (const [extra, path, completed] of cases) {
    const s = await env.session();
    const page = await s.open('/auth', { storage: { 'app-storage': appStorage({ onboardingCompleted: false }), quor_has_account: '1', ...extra } });
    await signIn(page, radiologist);
    await waitPath(page, path);
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('app-storage')).state.onboardingCompleted);
    assert.equal(stored, completed, JSON.stringify(extra));
    await page.close();
  }
});

test("markup in the server's record of the user is shown as text in the frame", async () => {
  const s = await env.session();
  const page = await s.open('/auth', { storage: onboarded });
  const name = '<img src=x onerror="window.__xss=1">Dr';
  // The name goes to the back-end at sign-up and comes back in the record the frame draws.
  await fillSignup(page, { name, email: `markup-${Date.now()}@quorel.test`, password: 'secret-123' });
  await page.getByTestId('user-menu').waitFor({ timeout: 45000 });
  await page.getByTestId('user-menu').click();
  const menu = await page.getByTestId('user-menu').evaluate((el) => el.closest('div').innerText);
  assert.ok(menu.includes(name), menu);
  assert.equal(await page.locator('[data-testid=user-menu] img, [role=menu] img').count(), 0);
  assert.equal(await page.evaluate(() => window.__xss), undefined);
  await page.close();
});
