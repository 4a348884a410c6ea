// A computer without a capture device, in the real executable on a fresh data folder against the
// stand-ins: the sandbox's gate says there is no microphone and lets the user on without one, the
// journey signs up and reaches the workspace, and a report is made from typed text in the floater.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { floaterWindow, openDictationBox, sleep, startAppWithStandins, stopAppAndStandins, waitFor, xkey } from './harness.mjs';

let standins;
let app;
let mainHandle;
const text = () => app.exec('return document.body.innerText');
const button = (label) => waitFor(() => app.find(`//button[normalize-space()="${label}"]`, 'xpath'), { what: `the button "${label}"` });
const press = async (label) => app.click(await button(label));
const journey = () => app.exec("return JSON.parse(localStorage.getItem('quor_journey_v1'))");

// Media allowed, no capture mocked: the web view finds no device.
before(async () => ({ standins, app, mainHandle } = await startAppWithStandins({ env: { QUOREL_MEDIA_PERMISSION: 'allow' } })));
after(() => stopAppAndStandins({ app, standins }));

test('the journey reaches the workspace without a microphone', async () => {
  await waitFor(async () => new URL(await app.url()).pathname === '/onboarding', { timeout: 20000, what: 'the journey' });
  await app.type(await waitFor(() => app.find('input[aria-label="Your name"]'), { timeout: 15000, what: 'the name field' }), 'Ravi');
  await press('General radiology');
  await press("Let's begin, Dr. Ravi");
  await press('10–20');
  await app.click(await waitFor(() => app.find('input[type=range]'), { what: 'the minutes slider' }));
  await xkey('Right');
  await press("Let's try Quorel");

  await waitFor(async () => /Allow access/.test(await text()), { timeout: 15000, what: 'the permission gate' });
  await press('Allow access');
  await waitFor(async () => /No microphone found on this device\./.test(await text()), { timeout: 15000, what: 'why the gate stays' });
  await press('Continue without a microphone');
  await waitFor(async () => /New personal best/i.test(await text()), { what: 'the payoff' });
  assert.equal((await app.exec("return document.querySelector('[data-testid=payoff-hero]').innerText")).trim(), '1m 42s');
  assert.equal('reportTime' in (await journey()).ctx, false);

  await press('Claim your spot');
  await app.type(await waitFor(() => app.find('input[type=email]'), { what: 'the e-mail field' }), `ravi-${Date.now()}@hospital.test`);
  await app.type(await app.find('input[type=password]'), 'secret-123');
  await press('Create account');
  await waitFor(async () => /Your templates, your way\./.test(await text()), { timeout: 30000, what: 'the templates after the sign-up' });
  await press('Use these for now');
  await press('Start my day');
  await waitFor(async () => new URL(await app.url()).pathname === '/', { timeout: 15000, what: 'the workspace' });
  await waitFor(() => app.find('[data-testid=sidebar]'), { what: 'the workspace frame' });
});

test('typed into the floater, Alt+C gives a report', async () => {
  const floater = await floaterWindow(app, mainHandle);
  await app.switchTo(floater);
  await waitFor(async () => /Ready/.test(await text()), { timeout: 20000, what: 'the floater page' });
  await sleep(800);
  const box = await openDictationBox(app);
  await sleep(600);
  await app.type(box, 'CT brain plain, 45 year old male. Small old infarct in the left frontal lobe.');
  await sleep(300);
  await xkey('alt+c');
  await waitFor(async () => /Small old infarct/.test(await app.exec("return document.querySelector('.styled-report-content')?.innerText ?? ''")), {
    timeout: 30000,
    what: 'the report',
  });
});
