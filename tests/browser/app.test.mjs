// The built app against the stand-ins: start-up routes, sign-in and sign-up, guards and roles,
// the stored session and the floater window following the main window.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { control, pauseSoon, until } from './harness.mjs';
import { appStorage, fillSignup, onboarded, setUpApp, signIn, waitPath } from './fixtures/app/harness.mjs';
import { seedUsers } from '../../standin/seed.mjs';

const [radiologist, qc, admin] = seedUsers;

let env, backend, identity;
before(async () => ({ backend, identity } = env = await setUpApp()));
after(() => env?.stop());

// history.length as the page saw it at load; a push would grow it.
const START_LENGTH = () => {
  window.__startLength = history.length;
};

const decode = (jwt) => JSON.parse(Buffer.from(jwt.split('.')[1], 'base64url').toString('utf8'));
const identityLog = async () => (await control(identity, '/__control/log')).entries;
const backendLog = async () => (await control(backend, '/__control/log')).entries;

test('a new computer opens the onboarding journey; one with an account mark the sign-in screen', async () => {
  const fresh = await env.session();
  const page = await fresh.open('/');
  await waitPath(page, '/onboarding');
  await page.close();

  const known = await env.session();
  const second = await known.open('/macros/4', { storage: { quor_has_account: '1' } });
  await waitPath(second, '/auth');
  await second.getByText('Welcome Back').waitFor();
  await second.getByText('Sign in to your account').waitFor();
  await second.close();
});

test('a QC reviewer signing in lands on /qc-dashboard with the history entries replaced', async () => {
  const s = await env.session();
  const main = await s.open('/auth', { storage: onboarded });
  await main.evaluate(START_LENGTH);
  await signIn(main, qc);
  await waitPath(main, '/qc-dashboard');
  await main.locator('[data-page="qc-dashboard"]').waitFor();
  assert.equal(await main.evaluate(() => history.length - window.__startLength), 0);

  const stored = await main.evaluate(() => JSON.parse(localStorage.getItem('auth-storage')));
  assert.equal(stored.version, 0);
  assert.deepEqual(Object.keys(stored.state), ['user', 'isAuthenticated']);
  assert.equal(stored.state.user.role, 'qc_reviewer');
  assert.equal(stored.state.isAuthenticated, true);
  assert.equal(await main.evaluate(() => localStorage.getItem('quor_has_account')), '1');
  const everything = await main.evaluate(() => JSON.stringify({ ...localStorage }));
  assert.equal(everything.includes(qc.password), false, 'the password is never stored');

  const labels = await main
    .locator('[data-testid=sidebar] button[data-item]')
    .evaluateAll((els) => els.map((e) => e.getAttribute('aria-label')));
  assert.deepEqual(labels, ['Dashboard', 'QC Review', 'History', 'Settings']);
  await main.getByRole('button', { name: 'QC Review' }).click();
  await waitPath(main, '/qc-review');
  // The workbench's own chunk has loaded and the frame around it is the one to use.
  await main.locator('#qc-source').waitFor();
  await main.getByTestId('user-menu').click();
  await main.getByRole('menuitem', { name: 'Settings' }).click();
  await waitPath(main, '/qc-settings');
  await main.close();
});

test('an admin may open the insights; a "french" user is sent from /insights to "/"', async () => {
  const s = await env.session();
  const page = await s.open('/auth', { storage: onboarded });
  await signIn(page, admin);
  await waitPath(page, '/');
  await page.getByTestId('sidebar').waitFor();
  const labels = await page
    .locator('[data-testid=sidebar] button[data-item]')
    .evaluateAll((els) => els.map((e) => e.getAttribute('aria-label')));
  assert.deepEqual(labels, ['Dashboard', 'Library', 'Reports', 'Insights', 'Settings']);
  await page.getByTestId('sidebar').getByRole('button', { name: 'Insights' }).click();
  await page.locator('[data-page="insights"]').waitFor();
  // Pressing a section item on a route page goes back to the workspace with that section.
  await page.getByTestId('sidebar').getByRole('button', { name: 'Reports', exact: true }).click();
  await waitPath(page, '/');
  await page.locator('[data-section="reports"]').waitFor();
  assert.equal(await page.getByTestId('header-title').textContent(), 'Reports');
  await page.close();

  // The back-end answers this sign-in with a "french" record.
  const base = { firebase_uid: 'uid-radiologist-1', name: 'Dr. Asha Rao', email: radiologist.email, preferences: {}, created_at: '2026-01-01T00:00:00' };
  await control(backend, '/__control/fault', {
    method: 'POST',
    path: '/agentic/api/v2/auth/login',
    status: 200,
    body: { user: { ...base, role: 'french' } },
  });
  const s2 = await env.session();
  const french = await s2.open('/auth', { storage: onboarded });
  await signIn(french, radiologist);
  await waitPath(french, '/');
  await french.evaluate(() => {
    history.pushState(null, '', '/insights');
    dispatchEvent(new PopStateEvent('popstate'));
  });
  await waitPath(french, '/');
  assert.equal(await french.locator('[data-page="insights"]').count(), 0);
  await french.close();
});

test('sign-up with an address in use fails with the form text and deletes no account', async () => {
  await control(identity, '/__control/reset', {});
  const s = await env.session();
  const page = await s.open('/auth', { storage: onboarded });
  await fillSignup(page, { name: 'Dr. New', email: radiologist.email, password: 'whatever-1' });
  await page.getByText('Failed to create account. Please try again.').waitFor();
  assert.equal(await page.evaluate(() => location.pathname), '/auth');
  const paths = (await identityLog()).map((e) => e.path);
  assert.ok(paths.some((p) => p.endsWith('accounts:signUp')));
  assert.equal(paths.some((p) => p.endsWith('accounts:delete')), false);
  await page.close();
});

test("sign-up whose back-end sign-in fails deletes the account it just created, with that account's token", async () => {
  await control(identity, '/__control/reset', {});
  await control(backend, '/__control/fault', { method: 'POST', path: '/agentic/api/v2/auth/login', status: 500, body: { detail: 'boom' } });
  const s = await env.session();
  const page = await s.open('/auth', { storage: onboarded });
  const email = `new-${Date.now()}@quorel.test`;
  await fillSignup(page, { name: 'Dr. New', email, password: 'secret-123' });
  await page.getByText('Failed to create account. Please try again.').waitFor();
  const deletes = (await identityLog()).filter((e) => e.path.endsWith('accounts:delete'));
  assert.equal(deletes.length, 1);
  const claims = decode(JSON.parse(deletes[0].body).idToken);
  assert.equal(claims.email, email);
  const { accounts } = await control(identity, '/__control/accounts');
  assert.equal(JSON.stringify(accounts).includes(email), false);
  await page.close();
});

test('sign-up registers the profile and signs in; the workspace frame shows the initials', async () => {
  const s = await env.session();
  const page = await s.open('/auth', { storage: onboarded });
  const email = `fresh-${Date.now()}@quorel.test`;
  await fillSignup(page, { name: 'maria de souza lima', email, password: 'secret-123' });
  await waitPath(page, '/');
  await page.getByTestId('user-menu').waitFor();
  assert.match(await page.getByTestId('user-menu').innerText(), /^MD\s+maria de souza lima/);
  const put = (await backendLog()).find((e) => e.method === 'PUT' && e.path === '/agentic/api/v2/auth/profile');
  assert.deepEqual(JSON.parse(put.body), { name: 'maria de souza lima', specialization: 'radiology', region: 'IN' });
  await page.close();
});

test('the sign-in forms check their fields and show failures as text', async () => {
  const s = await env.session();
  const page = await s.open('/auth', { storage: onboarded });
  await signIn(page, { email: 'not-an-address', password: '123' });
  await page.getByText('Please enter a valid email address').waitFor();
  await page.getByText('Password must be at least 6 characters').waitFor();
  await signIn(page, { email: radiologist.email, password: 'wrong-password' });
  await page.getByText('Invalid email or password. Please try again.').waitFor();
  await page.getByRole('button', { name: 'Sign up' }).click();
  await page.click('button[type=submit]');
  for (const text of ['Name must be at least 2 characters', 'Please select a specialization']) await page.getByText(text).waitFor();
  await page.close();
});

test('"auth-storage" that is not JSON loads signed out; a stored session without an identity session is signed out', async () => {
  const s = await env.session();
  const page = await s.open('/', { storage: { ...onboarded, 'auth-storage': '{x' } });
  await waitPath(page, '/auth');
  await page.close();

  const tampered = JSON.stringify({
    state: { user: { id: 'uid-x', name: 'Mallory', email: 'm@x.test', specialization: '', role: 'admin', reportDetailLevel: 'simple', createdAt: '', updatedAt: '' }, isAuthenticated: true },
    version: 0,
  });
  const s2 = await env.session();
  const second = await s2.open('/insights', { storage: { ...onboarded, 'auth-storage': tampered } });
  await second.getByText('Welcome Back').waitFor();
  await second.waitForFunction(() => JSON.parse(localStorage.getItem('auth-storage')).state.isAuthenticated === false);
  await waitPath(second, '/auth');
  await second.close();
});

test('a reload and the host entry path keep the session; signing out in the main window empties the floater window', async () => {
  const s = await env.session();
  const main = await s.open('/auth', { storage: onboarded });
  await signIn(main, radiologist);
  await waitPath(main, '/');
  await main.reload();
  await main.getByTestId('user-menu').waitFor();
  assert.equal(await main.evaluate(() => location.pathname), '/');
  // The host loads the main window at "/index.html": that is the workspace too.
  await main.goto(s.origin + '/index.html');
  await main.getByTestId('user-menu').waitFor();
  assert.equal(await main.evaluate(() => location.pathname), '/');

  const floater = await s.open('/floater');
  // Whatever the floater variant draws, it draws it only while signed in.
  // (The toast container, a fixed layer, is there in every window.)
  const floaterDrawn = () => floater.evaluate(() => document.querySelector('#root > :not([style*="z-index: 9999"])') !== null);
  await until(floaterDrawn, { timeoutMs: 10000 });
  await main.getByTestId('user-menu').click();
  await main.getByRole('menuitem', { name: 'Log out' }).click();
  await waitPath(main, '/auth');
  await until(async () => !(await floaterDrawn()), { timeoutMs: 10000 });
  assert.equal(await floater.evaluate(() => location.pathname), '/floater');
  assert.equal(await main.evaluate(() => localStorage.getItem('firebase_id_token')), null);
  await floater.close();
  await main.close();
});

test('nothing the app loads leaves loopback but the page shell tag', () => {
  assert.deepEqual([...new Set(env.left.map((u) => new URL(u).hostname))].filter((h) => h !== 'www.clarity.ms'), []);
});

// The page clock belongs to the whole browser context, so the test that holds it runs last.
test('a stalled token refresh at start releases the guards after 15 s', async () => {
  const s = await env.session();
  const page = await s.open('/auth', { storage: onboarded });
  await signIn(page, admin);
  await waitPath(page, '/');
  await page.close();

  await control(identity, '/__control/fault', { method: 'POST', path: '/securetoken.googleapis.com/v1/token', status: 200, body: {}, delayMs: 40000, times: 5 });
  const logs = [];
  const again = await env.browser.context.newPage();
  again.on('console', (m) => logs.push(m.text()));
  await again.clock.install();
  const refreshes = async () => (await identityLog()).filter((e) => e.path === '/securetoken.googleapis.com/v1/token').length;
  const before = await refreshes();
  const started = Date.now();
  await again.goto(s.origin + '/');
  // The forced refresh is on its way (and the 15 s race started) before time is held.
  await until(async () => (await refreshes()) > before);
  // The page ran in real time until here; the refresh and the guard's timer began after the
  // navigation, the refresh at most this long after it.
  const lag = Date.now() - started;
  // The page's clock is the system's until paused, so this is the page time since navigating:
  // no page timer has run longer.
  let ran = (await pauseSoon(again)) - started;
  const advance = async (ms) => {
    await again.clock.fastForward(ms);
    ran += ms;
  };
  const present = (sel) => again.evaluate((q) => document.querySelector(q) !== null, sel);
  const loading = () => again.evaluate(() => document.body.innerText.includes('Loading...'));
  const gaveUp = () => logs.some((l) => l.startsWith('Failed to refresh Firebase token on init:') && l.includes('Token refresh timed out'));
  if (ran < 9500) {
    await advance(9500 - ran);
    assert.equal(await loading(), true);
  }
  // The guard waits 10 s from its mount, which came before the refresh, then shows the restored
  // session's page; the listener's own release comes 15 s after the refresh, far beyond this.
  while (!(await present('[data-testid=user-menu]')) && ran < lag + 12000) await advance(100);
  // What the release sets off in the page (its own requests, the render) takes real time.
  await until(() => present('[data-testid=user-menu]'), { timeoutMs: 30000 }).catch(() => {});
  assert.equal(await present('[data-testid=user-menu]'), true, 'the guard let the page through');
  assert.ok(ran >= 10000, `released after ${ran} ms`);
  // The identity listener gives up on the token 15 s after the refresh began, which was
  // somewhere in the first lag of real time.
  if (ran < 14500) {
    await advance(14500 - ran);
    assert.equal(gaveUp(), false);
  }
  await advance(1000 + lag);
  await until(gaveUp).catch(() => assert.fail(logs.join("\n")));
  assert.equal(await again.evaluate(() => location.pathname), '/');
  await control(identity, '/__control/reset', {});
  await again.close();
});
