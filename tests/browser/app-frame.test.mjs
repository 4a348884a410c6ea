// The built app against the stand-ins: the frame across accounts, and a sign-out when the
// identity SDK's storage stalls.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { until } from './harness.mjs';
import { onboarded, setUpApp, signIn, waitPath } from './fixtures/app/harness.mjs';
import { seedUsers } from '../../standin/seed.mjs';

const [radiologist, qc, admin] = seedUsers;

let env;
before(async () => {
  env = await setUpApp();
});
after(() => env?.stop());

async function logOut(page) {
  await page.getByTestId('user-menu').click();
  await page.getByRole('menuitem', { name: 'Log out' }).click();
}

const frame = (page) =>
  page.evaluate(() => ({
    title: document.querySelector('[data-testid=header-title]')?.textContent ?? null,
    active: [...document.querySelectorAll('[data-testid=sidebar] [data-active=true]')].map((e) => e.getAttribute('data-item')),
  }));

/** The frame settles a render after a click or a navigation. */
async function expectFrame(page, expected) {
  const want = JSON.stringify(expected);
  await until(async () => JSON.stringify(await frame(page)) === want, { timeoutMs: 5000 }).catch(() => {});
  assert.deepEqual(await frame(page), expected);
}
test('the title and the highlighted entry follow the route, whoever signed in before', async () => {
  const s = await env.session();
  const page = await s.open('/auth', { storage: onboarded });
  await signIn(page, radiologist);
  await page.getByTestId('user-menu').waitFor();
  await page.click('[data-testid=sidebar] [data-item=settings]');
  await expectFrame(page, { title: 'Settings', active: ['settings'] });
  await logOut(page);
  await waitPath(page, '/auth');

  await signIn(page, qc);
  await waitPath(page, '/qc-dashboard');
  await page.getByTestId('user-menu').waitFor();
  await expectFrame(page, { title: 'Dashboard', active: ['qc_dashboard'] });
  await page.click('[data-testid=sidebar] [data-item=qc_review]');
  await waitPath(page, '/qc-review');
  await expectFrame(page, { title: 'QC Review', active: ['qc_review'] });
  await logOut(page);
  await waitPath(page, '/auth');

  await signIn(page, admin);
  await waitPath(page, '/');
  await page.getByTestId('user-menu').waitFor();
  await expectFrame(page, { title: 'Dashboard', active: ['dashboard'] });
  await page.click('[data-testid=sidebar] [data-item=settings]');
  await page.click('[data-testid=sidebar] [data-item=insights]');
  await waitPath(page, '/insights');
  await expectFrame(page, { title: 'Insights', active: ['insights'] });
  await page.close();
});

test('a sign-out whose identity storage never answers still ends within a few seconds', async () => {
  const s = await env.session();
  const page = await s.open('/auth', { storage: onboarded });
  // Once asked, the identity SDK's IndexedDB deletes never complete (a stalled database).
  await page.addInitScript(() => {
    const real = IDBObjectStore.prototype.delete;
    IDBObjectStore.prototype.delete = function (...args) {
      if (!window.__stallStorage) return real.apply(this, args);
      return { readyState: 'pending', addEventListener() {}, removeEventListener() {}, onsuccess: null, onerror: null };
    };
  });
  await page.reload();
  await signIn(page, admin);
  await page.getByTestId('user-menu').waitFor();
  await page.evaluate(() => (window.__stallStorage = true));
  const t0 = Date.now();
  await logOut(page);
  // The page gives the SDK 5 s; the rest is room for a loaded machine.
  await waitPath(page, '/auth', 12000);
  assert.ok(Date.now() - t0 < 12000, `${Date.now() - t0} ms`);
  assert.equal(await page.evaluate(() => localStorage.getItem('firebase_id_token')), null);
  assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('auth-storage')).state.isAuthenticated), false);
  await page.close();
});
