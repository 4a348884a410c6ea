// The onboarding sandbox in the built app, with a fake microphone and the speech stand-in, on
// Playwright's page clock (every page of this file's browsers runs on it): the Alt lesson and its
// microphone check, the dictation taps, the teleprompter following what the stand-in hears, the
// report, its tour and "Make it mine".
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { installFakeHost, launchBrowser, until, pauseSoon } from './harness.mjs';
import { setUpApp } from './fixtures/app/harness.mjs';
import { fakeMicrophoneArgs, toneWav } from './fixtures/dictation/harness.mjs';

const KEY = 'quor_journey_v1';
const CTX = { name: 'Asha', spec: 'General radiology', maxRange: '10-20', minutes: 15 };

let env;
let work;
let silentBrowser;
before(async () => {
  work = mkdtempSync(join(tmpdir(), 'quorel-sandbox-'));
  const tone = join(work, 'tone.wav');
  const silence = join(work, 'silence.wav');
  writeFileSync(tone, toneWav({ amplitude: 12000 }));
  writeFileSync(silence, toneWav({ amplitude: 0 }));
  env = await setUpApp({ chromiumArgs: fakeMicrophoneArgs(tone) });
  silentBrowser = await launchBrowser(fakeMicrophoneArgs(silence));
});
after(async () => {
  await silentBrowser?.close();
  await env?.stop();
  if (work) rmSync(work, { recursive: true, force: true });
});

async function openSandbox(context) {
  const s = await env.session();
  const page = await (context ?? env.browser.context).newPage();
  page.on('pageerror', (e) => console.error('[page error]', e.message));
  await page.addInitScript(
    ([k, v]) => {
      if (!localStorage.getItem('__seeded')) {
        localStorage.setItem('__seeded', '1');
        localStorage.setItem(k, v);
      }
    },
    [KEY, JSON.stringify({ screen: 'sandbox', ctx: CTX })],
  );
  await page.clock.install();
  await page.goto(`${s.origin}/onboarding`);
  await page.getByTestId('sandbox').waitFor({ timeout: 15000 });
  // The gate shows until the microphone is granted; the fake device grants it when asked.
  await until(async () => (await page.getByTestId('alt-lesson').count()) > 0 || (await page.getByTestId('permission-gate').count()) > 0, { timeoutMs: 10000 });
  if ((await page.getByTestId('alt-lesson').count()) === 0) {
    await page.getByText('Tessaly needs your mic to hear you and the Alt key to talk.').waitFor();
    await page.getByRole('button', { name: 'Allow access' }).click();
  }
  await page.getByTestId('alt-lesson').waitFor({ timeout: 10000 });
  return page;
}

const text = (page, id) => page.getByTestId(id).innerText();

test('inside the host the gate asks for the microphone, then accessibility through the host; a failed accessibility request still opens the lesson', async () => {
  const s = await env.session();
  const page = await env.browser.context.newPage();
  await installFakeHost(page);
  await page.addInitScript(
    ([k, v]) => {
      localStorage.setItem(k, v);
      window.__order = [];
      const get = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
      navigator.mediaDevices.getUserMedia = (c) => {
        window.__order.push('microphone');
        return get(c);
      };
      const asking = { status: 'prompt', can_request: true, message: 'Not yet asked' };
      window.__fakeHost.setScript({
        check_microphone_permission: asking,
        check_accessibility_permission: asking,
        request_accessibility_permission: () => {
          window.__order.push('accessibility');
          throw 'refused';
        },
      });
    },
    [KEY, JSON.stringify({ screen: 'sandbox', ctx: CTX })],
  );
  await page.clock.install();
  await page.goto(`${s.origin}/onboarding`);
  await page.getByText('Your voice, your shortcut').waitFor({ timeout: 15000 });
  await page.getByText('Tessaly needs your mic to hear you and the Alt key to talk.').waitFor();
  const commands = () => page.evaluate(() => window.__fakeHost.state.commands.map((c) => c.cmd));
  await until(async () => (await commands()).includes('check_accessibility_permission'));
  await page.getByRole('button', { name: 'Allow access' }).click();
  await page.getByTestId('alt-lesson').waitFor({ timeout: 10000 });
  const order = await page.evaluate(() => window.__order);
  assert.ok(order.indexOf('microphone') !== -1 && order.indexOf('microphone') < order.indexOf('accessibility'), JSON.stringify(order));
  assert.equal((await commands()).filter((c) => c === 'request_accessibility_permission').length, 1);
  assert.equal(await page.evaluate(() => localStorage.getItem('quorel_accessibility_requested')), null, 'only an answered request is remembered');
  await page.close();
});
const step = (page) => page.getByTestId('sandbox').getAttribute('data-step');
const journey = (page) => page.evaluate((k) => JSON.parse(localStorage.getItem(k)), KEY);
const pause = async (page) => pauseSoon(page, 1000);

test('the lesson: two Alt taps with sound reaching the meter → "Mic working"; a third tap within 3 s → "Stopped", never working', async () => {
  const page = await openSandbox();
  assert.equal(await text(page, 'lesson-state'), 'Ready');
  assert.equal(await text(page, 'lesson-text'), 'Your key is the Alt key — either side.');
  await page.keyboard.press('Alt');
  await page.keyboard.press('Alt');
  await page.getByText('Mic working').waitFor({ timeout: 10000 });
  assert.equal(await text(page, 'lesson-text'), "Audio captured — your microphone is working. You're all set.");
  await page.close();

  const third = await openSandbox();
  await third.evaluate(() => {
    window.__saidWorking = false;
    new MutationObserver(() => {
      if (/working/i.test(document.querySelector('[data-testid=alt-lesson]')?.textContent ?? '')) window.__saidWorking = true;
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  await pause(third);
  await third.keyboard.press('Alt');
  await third.keyboard.press('Alt');
  await third.clock.runFor(1500);
  await third.keyboard.press('Alt');
  await third.clock.runFor(3500);
  assert.equal(await text(third, 'lesson-state'), 'Stopped');
  assert.equal(await third.evaluate(() => window.__saidWorking), false);
  await third.close();
});

test('the lesson with a silent microphone: a neutral hint, never "working"', async () => {
  const page = await openSandbox(silentBrowser.context);
  await page.keyboard.press('Alt');
  await page.keyboard.press('Alt');
  await page.getByText('No sound yet').waitFor({ timeout: 10000 });
  assert.doesNotMatch(await text(page, 'alt-lesson'), /working/i);
  assert.match(await text(page, 'lesson-text'), /^No sound reached the meter yet\./);
  await page.close();
});

test('taps 400 ms apart do not start; 399 ms apart start recording; the teleprompter follows the stand-in; a single tap stops, Alt+C builds the report; tour, template chip and "Make it mine"', async () => {
  const speech = env.standins.speech;
  speech.reset();
  speech.setDefault({
    steps: [
      { afterFrames: 3, partial: '52 year old' },
      { afterFrames: 8, final: '52 year old male CT chest' },
      { afterFrames: 12, partial: 'small calcified' },
    ],
  });
  const page = await openSandbox();
  await page.getByRole('button', { name: 'Got it' }).click();
  assert.equal(await step(page), 'dictate');
  assert.equal(await page.getByTestId('teleprompter-text').getAttribute('data-read'), '0');
  assert.match(await text(page, 'teleprompter-hint'), /^Double-tap Alt or tap the pill, then read aloud\.$/);

  await pause(page);
  await page.keyboard.press('Alt');
  await page.clock.runFor(400);
  await page.keyboard.press('Alt');
  await page.clock.runFor(1000);
  assert.equal(await text(page, 'teleprompter-state'), 'READY');
  assert.equal(await page.getByTestId('sandbox-pill').getAttribute('data-phase'), 'ready');

  await page.keyboard.press('Alt');
  await page.clock.runFor(399);
  await page.keyboard.press('Alt');
  await page.clock.runFor(50);
  assert.equal(await text(page, 'teleprompter-state'), 'LISTENING');
  assert.equal(await page.getByTestId('sandbox-pill').getAttribute('data-phase'), 'listening');
  await page.getByTestId('pill-wave').waitFor();
  await page.clock.resume();

  // "52 year old male CT chest": the hyphenated age never matches but is read once "male" is.
  await until(async () => Number(await page.getByTestId('teleprompter-text').getAttribute('data-read')) >= 4, { timeoutMs: 20000 });
  await until(async () => Number(await page.getByTestId('teleprompter-text').getAttribute('data-read')) >= 6, { timeoutMs: 20000 });

  await page.keyboard.press('Alt');
  await until(async () => (await step(page)) === 'generate', { timeoutMs: 8000 });
  assert.equal(await text(page, 'teleprompter-state'), 'CAPTURED');
  assert.match(await text(page, 'teleprompter-hint'), /^Captured\. Press Alt\+C or tap the pill to generate\.$/);
  await page.keyboard.press('Alt+KeyC');
  await until(async () => (await step(page)) === 'report', { timeoutMs: 8000 });
  assert.equal((await journey(page)).ctx.reportTime, 40, 'a short reading is taken as 40 s');

  // The walk-note, then the tour from its first step.
  await page.getByTestId('walk-note').waitFor();
  const pop = page.getByTestId('tour-popover');
  await pop.getByText('Step 1 of 6').waitFor({ timeout: 10000 });
  assert.match(await pop.innerText(), /Switch templates from the chip/);
  for (let n = 2; n <= 6; n++) {
    await pop.getByRole('button', { name: 'Next' }).click();
    await pop.getByText(`Step ${n} of 6`).waitFor();
    // The step opens its tab once it shows, a moment later on a loaded machine.
    if (n === 4) await until(async () => (await page.getByRole('tab', { name: 'Dictation' }).getAttribute('aria-selected')) === 'true');
  }
  await pop.getByRole('button', { name: 'Done' }).click();
  const mine = page.getByTestId('make-it-mine');
  await mine.waitFor();

  // Another template on the chip: the chip changes, the report does not.
  const findings = await page.getByTestId('findings').innerText();
  await page.getByTestId('template-chip').click();
  await page.getByRole('menuitemradio', { name: 'MRI Brain · no contrast' }).click();
  assert.equal((await page.getByTestId('template-chip').innerText()).trim(), 'MRI Brain · no contrast');
  assert.equal(await page.getByTestId('findings').innerText(), findings);

  await mine.getByRole('radio', { name: /^Concise/ }).click();
  await mine.getByRole('button', { name: 'Next' }).click();
  await mine.getByRole('radio', { name: /^Brief/ }).click();
  assert.match((await page.getByTestId('findings').locator('p').last().innerText()).trim(), /^Negatives: Otherwise unremarkable\.$/);
  assert.equal(await page.getByTestId('advice').count(), 1);
  await mine.getByRole('button', { name: 'Next' }).click();
  await mine.getByRole('radio', { name: /^Omit/ }).click();
  assert.equal(await page.getByTestId('advice').count(), 0, '"omit" hides Advice at once');
  await mine.getByRole('button', { name: 'Save' }).click();

  await page.getByText('New personal best').waitFor();
  assert.equal(await text(page, 'payoff-hero'), '0m 40s', 'the payoff shows the time the sandbox stored');
  assert.deepEqual((await journey(page)).ctx.prefs, { impression: 'concise', normals: 'brief', advice: 'omit' });
  await page.close();
});

test('without a capture device the gate says so in the permission\'s words and lets the user on without a microphone, with no report time', async () => {
  const s = await env.session();
  const page = await env.browser.context.newPage();
  await installFakeHost(page);
  await page.addInitScript(
    ([k, v]) => {
      localStorage.setItem(k, v);
      // What the desktop's web view answers when there is no capture device.
      navigator.mediaDevices.getUserMedia = async () => {
        throw Object.assign(new Error('Invalid constraint'), { name: 'OverconstrainedError' });
      };
      const unknown = { status: 'unknown', can_request: true, message: 'Unable to determine microphone permission status' };
      window.__fakeHost.setScript({ check_microphone_permission: unknown, check_accessibility_permission: unknown, request_accessibility_permission: unknown });
    },
    [KEY, JSON.stringify({ screen: 'sandbox', ctx: CTX })],
  );
  await page.goto(`${s.origin}/onboarding`);
  const gate = page.getByTestId('permission-gate');
  await gate.getByText('Tessaly needs your mic to hear you and the Alt key to talk.').waitFor({ timeout: 15000 });
  await gate.getByRole('button', { name: 'Allow access' }).click();
  await gate.getByText('No microphone found on this device.').waitFor({ timeout: 10000 });
  assert.equal(await gate.getByRole('button', { name: 'Allow access' }).count(), 1, 'asking again stays possible');
  await gate.getByRole('button', { name: 'Continue without a microphone' }).click();
  await page.getByText('New personal best').waitFor({ timeout: 10000 });
  assert.equal(await text(page, 'payoff-hero'), '1m 42s', 'the fallback time');
  const stored = await journey(page);
  assert.equal(stored.screen, 'payoff');
  assert.equal('reportTime' in stored.ctx, false);
  await page.close();
});

test('"Dictate more" from "Make it mine" closes it: the next report comes with its tour alone', async () => {
  const speech = env.standins.speech;
  speech.reset();
  speech.setDefault({ steps: [{ afterFrames: 3, final: '52 year old male CT chest' }] });
  const page = await openSandbox();
  await page.clock.resume();
  await page.getByRole('button', { name: 'Got it' }).click();
  const pill = page.getByTestId('sandbox-pill');
  await page.keyboard.press('Alt');
  await page.keyboard.press('Alt');
  await until(async () => (await pill.getAttribute('data-phase')) === 'listening', { timeoutMs: 8000 });
  await until(async () => Number(await page.getByTestId('teleprompter-text').getAttribute('data-read')) >= 4, { timeoutMs: 20000 });
  await page.keyboard.press('Alt');
  await until(async () => (await step(page)) === 'generate', { timeoutMs: 8000 });
  await page.keyboard.press('Alt+KeyC');
  const pop = page.getByTestId('tour-popover');
  await pop.getByText('Step 1 of 6').waitFor({ timeout: 15000 });
  for (let n = 2; n <= 6; n++) {
    await pop.getByRole('button', { name: 'Next' }).click();
    await pop.getByText(`Step ${n} of 6`).waitFor();
  }
  await pop.getByRole('button', { name: 'Done' }).click();
  const mine = page.getByTestId('make-it-mine');
  await mine.waitFor();
  await mine.getByRole('radio', { name: /^Concise/ }).click();
  await page.getByRole('button', { name: 'Dictate more' }).click();
  assert.equal(await step(page), 'dictate');

  // The next report comes with its own tour, not with the last one's style panel.
  await page.keyboard.press('Alt');
  await page.keyboard.press('Alt');
  await until(async () => (await pill.getAttribute('data-phase')) === 'listening', { timeoutMs: 8000 });
  await page.clock.runFor(1500);
  await page.keyboard.press('Alt');
  await until(async () => (await step(page)) === 'generate', { timeoutMs: 8000 });
  await page.keyboard.press('Alt+KeyC');
  await until(async () => (await step(page)) === 'report', { timeoutMs: 8000 });
  assert.equal(await mine.count(), 0, '"Make it mine" is closed');
  await pop.getByText('Step 1 of 6').waitFor({ timeout: 15000 });
  assert.equal(await mine.count(), 0);
  await page.close();
});
