// The connectivity overlay of the built app: the health probe, its 5 s repetition while the
// back-end is down, the browser's offline and online events, and the routes without overlay.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { control, pauseSoon, until } from './harness.mjs';
import { onboarded, setUpApp } from './fixtures/app/harness.mjs';
import { seedUsers } from '../../standin/seed.mjs';

const radiologist = seedUsers[0];

let env;
let session;
before(async () => {
  env = await setUpApp();
  session = await env.session();
  const page = await session.open('/auth', { storage: onboarded });
  await page.fill('#login-email', radiologist.email);
  await page.fill('#login-password', radiologist.password);
  await page.click('button[type=submit]');
  await page.getByTestId('user-menu').waitFor();
  await page.close();
});
after(() => env?.stop());

const backend = () => env.standins.urls.backend;
const healthProbes = async () =>
  (await control(backend(), '/__control/log')).entries.filter((e) => e.path === '/agentic/health');
const overlayOf = (page) =>
  page.evaluate(() => document.querySelector('[data-testid=offline-overlay]')?.getAttribute('data-error-type') ?? null);

test('a failed call whose probe answers 2xx shows no overlay; any successful call ends the overlay', async () => {
  const page = await session.open('/');
  await page.getByTestId('user-menu').waitFor();
  const start = (await healthProbes()).length;
  await page.evaluate(() =>
    window.dispatchEvent(new CustomEvent('api-network-error', { detail: { isBackendDown: true, isNoInternet: false } })),
  );
  await until(async () => (await healthProbes()).length > start);
  await new Promise((r) => setTimeout(r, 200));
  assert.equal(await overlayOf(page), null);

  await page.evaluate(() =>
    window.dispatchEvent(new CustomEvent('api-network-error', { detail: { isBackendDown: false, isNoInternet: true } })),
  );
  await until(async () => (await overlayOf(page)) === 'no-internet');
  await page.evaluate(() => window.dispatchEvent(new CustomEvent('api-request-success')));
  await until(async () => (await overlayOf(page)) === null);
  await page.close();
});

test('"offline" shows the no-internet view at once; "online" probes and leaves it', async () => {
  const page = await session.open('/');
  await page.getByTestId('user-menu').waitFor();
  // A dashboard call still under way would answer after the switch and, as any success does,
  // end the view before it is looked at.
  await page.waitForLoadState('networkidle');
  const start = (await healthProbes()).length;
  await env.browser.context.setOffline(true);
  try {
    await until(async () => (await overlayOf(page)) === 'no-internet');
    const text = await page.evaluate(() => document.body.innerText);
    for (const t of ['No Internet Connection', 'Press Space to play', 'Try these steps:', 'Restart your router', 'Try Again']) {
      assert.ok(text.includes(t), t);
    }
  } finally {
    await env.browser.context.setOffline(false);
  }
  await until(async () => (await overlayOf(page)) === null);
  assert.ok((await healthProbes()).length > start);
  await page.close();
});

test('no overlay on "/auth", "/onboarding" or "/floater"', async () => {
  const signedOut = await env.session();
  const auth = await signedOut.open('/auth', { storage: { quor_has_account: '1' } });
  const onboarding = await (await env.session()).open('/onboarding');
  const floater = await session.open('/floater');
  await auth.getByText('Welcome Back').waitFor();
  await env.browser.context.setOffline(true);
  try {
    for (const page of [auth, onboarding, floater]) {
      await page.evaluate(() => window.dispatchEvent(new Event('offline')));
    }
    await new Promise((r) => setTimeout(r, 300));
    for (const page of [auth, onboarding, floater]) assert.equal(await overlayOf(page), null);
  } finally {
    await env.browser.context.setOffline(false);
  }
  for (const page of [auth, onboarding, floater]) await page.close();
});

test('inside the host the online flag reads true, so a lost back-end shows as backend-down', async () => {
  const page = await session.open('/', { fakeHost: true });
  await page.getByTestId('user-menu').waitFor();
  await env.browser.context.setOffline(true);
  const before = (await healthProbes()).length;
  try {
    assert.equal(await page.evaluate(() => navigator.onLine), true);
  } finally {
    await env.browser.context.setOffline(false);
  }
  // The "online" event's own probe lands first.
  await until(async () => (await healthProbes()).length > before);
  await until(async () => (await overlayOf(page)) === null);
  await control(backend(), '/__control/fault', { method: 'GET', path: '/agentic/health', status: 503, times: 1 });
  await page.evaluate(() =>
    window.dispatchEvent(new CustomEvent('api-network-error', { detail: { isBackendDown: true, isNoInternet: false } })),
  );
  await until(async () => (await overlayOf(page)) === 'backend-down');
  // The workspace asked the host for the collapsed floater 500 ms after it showed.
  const floaterCalls = () => page.evaluate(() => window.__fakeHost.state.commands.filter((c) => c.cmd === 'open_floater_window'));
  await until(async () => (await floaterCalls()).length > 0);
  await new Promise((r) => setTimeout(r, 600));
  const opened = await floaterCalls();
  assert.deepEqual(opened, [{ cmd: 'open_floater_window', args: { expand: false } }]);
  await page.close();
});

// The page clock belongs to the whole browser context, so the test that holds it runs last.
test('backend-down: a probe, the view, a probe every 5 s, and leaving at the first 2xx', async () => {
  await control(backend(), '/__control/fault', { method: 'GET', path: '/agentic/health', status: 503, times: 3 });
  const page = await env.browser.context.newPage();
  await page.clock.install();
  await page.goto(session.origin + '/');
  await page.getByTestId('user-menu').waitFor();
  await pauseSoon(page);
  const start = (await healthProbes()).length;

  // What the API client sends when a call cannot reach the server.
  await page.evaluate(() =>
    window.dispatchEvent(new CustomEvent('api-network-error', { detail: { isBackendDown: true, isNoInternet: false } })),
  );
  await until(async () => (await overlayOf(page)) === 'backend-down');
  const probe = (await healthProbes())[start];
  assert.equal(probe.method, 'GET');
  assert.equal(probe.headers.authorization, undefined, 'the probe carries no token');
  const text = await page.evaluate(() => document.body.innerText);
  for (const t of ["We're Experiencing High Traffic", 'Temporary Downtime', 'Auto-retrying connection...', 'Retry Now', 'Estimated recovery time: 2-5 minutes']) {
    assert.ok(text.includes(t), t);
  }
  // The page stays mounted underneath.
  assert.equal(await page.locator('[data-page=main-workspace]').count(), 1);

  for (const expected of [2, 3]) {
    await page.clock.fastForward(5000);
    await until(async () => (await healthProbes()).length - start === expected);
    await new Promise((r) => setTimeout(r, 100));
    assert.equal(await overlayOf(page), 'backend-down');
  }
  await page.clock.fastForward(5000);
  await until(async () => (await overlayOf(page)) === null);
  assert.equal((await healthProbes()).length - start, 4);
  await page.clock.fastForward(15000);
  await new Promise((r) => setTimeout(r, 200));
  assert.equal((await healthProbes()).length - start, 4, 'no probing once online');
  await page.close();
});
