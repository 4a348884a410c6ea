// The built app at start: the legacy onboarding rule, and markup in the server's record of the
// user shown as text.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { appStorage, fillSignup, onboarded, setUpApp, signIn, waitPath } from './fixtures/app/harness.mjs';
import { seedUsers } from '../../standin/seed.mjs';

const [radiologist] = seedUsers;

let env;
before(async () => (env = await setUpApp()));
after(() => env?.stop());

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
