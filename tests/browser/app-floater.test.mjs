// The built app's floater window: it follows a sign-in in the main window, a floater the host
// refuses is told in a toast, and dictation on a machine without a microphone says so.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { until } from './harness.mjs';
import { onboarded, setUpApp, signIn, waitPath } from './fixtures/app/harness.mjs';
import { seedUsers } from '../../standin/seed.mjs';

const [radiologist] = seedUsers;

let env;
before(async () => (env = await setUpApp()));
after(() => env?.stop());

test('a sign-in in the main window reaches a floater window that is already open', async () => {
  const s = await env.session();
  const floater = await s.open('/floater', { storage: onboarded, fakeHost: true });
  const drawn = () => floater.evaluate(() => document.querySelector('#root > :not([style*="z-index: 9999"])') !== null);
  await new Promise((r) => setTimeout(r, 500));
  assert.equal(await drawn(), false, 'nothing while signed out');
  const main = await s.open('/auth');
  await signIn(main, radiologist);
  await waitPath(main, '/');
  await until(drawn, { timeoutMs: 10000 });
  await main.close();
  await floater.close();
});

test('a floater the host refuses to open says so in a toast', async () => {
  const s = await env.session();
  const page = await s.open('/auth', { storage: onboarded, fakeHost: true });
  await page.evaluate(() => window.__fakeHost.setScript({ open_floater_window: { __error: 'no display to show it on' } }));
  await signIn(page, radiologist);
  await page.getByRole('alert').filter({ hasText: 'Failed to open floater: no display to show it on' }).waitFor({ timeout: 10000 });
  await page.close();
});

test('two Alt taps on a machine without a microphone tell the user so in the floater', async (t) => {
  const s = await env.session();
  const main = await s.open('/auth', { storage: onboarded });
  await signIn(main, radiologist);
  await waitPath(main, '/');
  const devices = await main.evaluate(async () => (await navigator.mediaDevices.enumerateDevices()).filter((d) => d.kind === 'audioinput').length);
  if (devices > 0) {
    t.skip('this machine has a microphone');
    await main.close();
    return;
  }
  const floater = await s.open('/floater', { fakeHost: true });
  await until(() => floater.evaluate(() => window.__fakeHost.listenerCount('floater-option-tap') > 0), { timeoutMs: 10000 });
  // Both taps from inside the page, so a loaded machine's round trips cannot pull them apart.
  await floater.evaluate(async () => {
    window.__fakeHost.hostEmit('floater-option-tap');
    await new Promise((r) => setTimeout(r, 150));
    window.__fakeHost.hostEmit('floater-option-tap');
  });
  const toast = floater.getByRole('alert').filter({ hasText: 'No microphone found. Please connect a microphone.' });
  await toast.waitFor({ timeout: 15000 });
  // Nothing stays "listening" once the start has failed.
  await until(() => floater.evaluate(() => !document.body.innerText.includes('LISTENING')), { timeoutMs: 5000 });
  await floater.close();
  await main.close();
});
