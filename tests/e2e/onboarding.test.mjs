// A new user's first run in the real executable against the stand-ins on their default ports:
// a fresh data folder opens the journey; name, specialty and daily record are entered through the
// page; in the sandbox two real Alt taps (xdotool) start dictation, the speech stand-in's words
// move the teleprompter, one tap stops and Alt+C builds the report; the tour and "Make it mine"
// lead to the payoff; the claim signs up in the identity stand-in; "Start my day" opens the
// workspace.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { MOCK_CAPTURE, sleep, startAppWithStandins, stopAppAndStandins, waitFor, xkey, xkeys } from './harness.mjs';

let standins;
let app;
const text = () => app.exec('return document.body.innerText');
const button = (label) => waitFor(() => app.find(`//button[normalize-space()="${label}"]`, 'xpath'), { what: `the button "${label}"` });
const journey = () => app.exec("return JSON.parse(localStorage.getItem('quor_journey_v1'))");
const attr = (css, name) => app.exec(`return document.querySelector(${JSON.stringify(css)})?.getAttribute(${JSON.stringify(name)}) ?? null`);
const press = async (label) => app.click(await button(label));

before(async () => ({ standins, app } = await startAppWithStandins({ env: MOCK_CAPTURE })));
after(() => stopAppAndStandins({ app, standins }));

test('a fresh data folder opens the journey; name, specialty and daily record go in through the page', async () => {
  await waitFor(async () => new URL(await app.url()).pathname === '/onboarding', { timeout: 20000, what: 'the journey' });
  const name = await waitFor(() => app.find('input[aria-label="Your name"]'), { timeout: 15000, what: 'the name field after the reveal' });
  await app.type(name, 'Dr. Asha');
  await waitFor(async () => (await journey())?.ctx.name === 'Asha', { what: 'the name stored without its title' });
  await press('General radiology');
  await press("Let's begin, Dr. Asha");
  await waitFor(async () => /what's your personal record for cases in a day\?/.test(await text()), { what: 'the challenge' });
  await press('10–20');
  const slider = await waitFor(() => app.find('input[type=range]'), { what: 'the minutes slider' });
  await app.click(slider);
  await xkey('Right');
  await press("Let's try Quorel");
  await waitFor(async () => (await journey())?.screen === 'sandbox', { what: 'the sandbox' });
  assert.equal((await journey()).ctx.maxRange, '10-20');
});

test('the sandbox: real Alt taps start and stop dictation, the teleprompter follows the speech stand-in, Alt+C builds the report', async () => {
  standins.speech.setDefault({
    steps: [
      { afterFrames: 3, partial: '52 year old' },
      { afterFrames: 8, final: '52 year old male CT chest' },
    ],
  });
  // The gate asks only when the microphone is not granted yet.
  await waitFor(async () => /How you talk to Tessaly|Allow access/i.test(await text()), { timeout: 15000, what: 'the gate or the lesson' });
  if (/Allow access/.test(await text())) await press('Allow access');
  await press('Got it');
  await waitFor(async () => (await attr('[data-testid=sandbox]', 'data-step')) === 'dictate', { what: 'the dictate step' });
  await sleep(500);
  await xkeys(['alt', 'alt'], 150);
  await waitFor(async () => (await attr('[data-testid=sandbox-pill]', 'data-phase')) === 'listening', { timeout: 10000, what: 'recording after two taps' });
  await waitFor(async () => Number(await attr('[data-testid=teleprompter-text]', 'data-read')) >= 4, {
    timeout: 20000,
    what: 'the teleprompter past "chest"',
  }).catch(async (e) => {
    throw new Error(`${e.message}: ${JSON.stringify(standins.speech.log.map((c) => ({ action: c.action, frames: c.frames?.length })))}`);
  });
  await xkey('alt');
  await waitFor(async () => (await attr('[data-testid=sandbox]', 'data-step')) === 'generate', { timeout: 10000, what: 'stopped by one tap' });
  await sleep(300);
  await xkey('alt+c');
  await waitFor(async () => (await attr('[data-testid=sandbox]', 'data-step')) === 'report', { timeout: 10000, what: 'the report' });
  assert.match(await text(), /Small calcified granuloma in the right upper lobe/);
  assert.equal(typeof (await journey()).ctx.reportTime, 'number');
});

// The tour measures its target again up to 520 ms after a step shows, and its popover follows;
// a user clicks Next once it stands still, so the test does too.
async function pressInSettledPopover(label) {
  const at = () =>
    app.exec(`const r = document.querySelector('[data-testid=tour-popover]')?.getBoundingClientRect();
      return r ? [Math.round(r.left), Math.round(r.top)].join() : null`);
  const shown = Date.now();
  let last = null;
  await waitFor(async () => {
    const now = await at();
    const still = now !== null && now === last && Date.now() - shown > 520;
    last = now;
    if (!still) await sleep(120);
    return still;
  }, { what: 'the tour popover at rest' });
  await press(label);
}

test('the tour and "Make it mine" lead to the payoff; the claim signs up in the identity stand-in; "Start my day" opens the workspace', async () => {
  await waitFor(async () => /Step 1 of 6/i.test(await text()), { timeout: 15000, what: 'the tour' });
  for (let n = 2; n <= 6; n++) {
    await pressInSettledPopover('Next');
    await waitFor(async () => new RegExp(`Step ${n} of 6`, 'i').test(await text()), { what: `tour step ${n}` });
  }
  await pressInSettledPopover('Done');
  await waitFor(async () => /Tune how Tessaly writes/.test(await text()), { what: '"Make it mine"' });
  await press('Next');
  await press('Next');
  await press('Save');
  await waitFor(async () => /New personal best/i.test(await text()), { what: 'the payoff' });
  const best = (await app.exec("return document.querySelector('[data-testid=payoff-hero]').innerText")).trim();
  await press('Claim your spot');

  await waitFor(async () => /Claim your spot, Dr\. Asha\./.test(await text()), { what: 'the claim' });
  assert.match(await text(), new RegExp(`your new best of ${best}\\.`), 'the claim shows the time the sandbox stored');
  const email = `asha-${Date.now()}@hospital.test`;
  await app.type(await app.find('input[type=email]'), email);
  await app.type(await app.find('input[type=password]'), 'secret-123');
  await press('IN');
  await press('Create account');
  await waitFor(async () => /Your templates, your way\./.test(await text()), { timeout: 30000, what: 'the templates after the sign-up' });
  const user = standins.backend.db.prepare('SELECT name, specialization, region, preferences FROM users WHERE email = ?').get(email);
  assert.equal(user.name, 'Asha');
  assert.equal(user.region, 'IN');
  assert.equal(user.specialization, 'General radiology');
  assert.equal(JSON.parse(user.preferences).onboarding.max_cases_per_day, '10-20');

  await press('Use these for now');
  await press('Start my day');
  await waitFor(async () => new URL(await app.url()).pathname === '/', { timeout: 15000, what: 'the workspace' });
  await waitFor(() => app.find('[data-testid=sidebar]'), { what: 'the workspace frame' });
  assert.equal(await app.exec("return localStorage.getItem('quor_journey_v1')"), null);

  // Settings names the region the claim stored: where this user's data is kept.
  await app.click(await app.find('[data-testid=sidebar] [data-item=settings]'));
  const region = () => app.exec("const s = document.querySelector('#settings-region'); return s ? [s.selectedOptions[0]?.textContent, s.disabled] : null");
  await waitFor(async () => (await region())?.[0] === 'India', { timeout: 15000, what: 'the region in Settings' }).catch(async (e) => {
    throw new Error(`${e.message}: ${JSON.stringify(await region())} at ${await app.url()}`);
  });
  assert.deepEqual(await region(), ['India', true]);
});
