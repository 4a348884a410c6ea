// The built app whose API base names "localhost", in a browser that cannot resolve that name:
// the client moves to the loopback twin, and the health probe follows it there.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { control, until } from './harness.mjs';
import { onboarded, setUpApp } from './fixtures/app/harness.mjs';
import { seedUsers } from '../../standin/seed.mjs';

const radiologist = seedUsers[0];

let env;
before(async () => {
  env = await setUpApp({ apiHost: 'localhost', chromiumArgs: ['--host-resolver-rules=MAP localhost ~NOTFOUND'] });
});
after(() => env?.stop());

test('after the client moved to the loopback twin, a backend-down report is cleared by the probe', async () => {
  const s = await env.session();
  const page = await s.open('/auth', { storage: onboarded });
  await page.fill('#login-email', radiologist.email);
  await page.fill('#login-password', radiologist.password);
  await page.click('button[type=submit]');
  await page.getByTestId('user-menu').waitFor({ timeout: 45000 });
  const backend = env.standins.urls.backend;
  const probes = async () => (await control(backend, '/__control/log')).entries.filter((e) => e.path === '/agentic/health').length;
  const before = await probes();
  const overlay = () => page.evaluate(() => document.querySelector('[data-testid=offline-overlay]')?.getAttribute('data-error-type') ?? null);
  await page.evaluate(() =>
    window.dispatchEvent(new CustomEvent('api-network-error', { detail: { isBackendDown: true, isNoInternet: false } })),
  );
  // The probe reached the back-end on the base the client uses, and no overlay stays up.
  await until(async () => (await probes()) > before, { timeoutMs: 10000 });
  await new Promise((r) => setTimeout(r, 500));
  assert.equal(await overlay(), null);
  await page.close();
});
