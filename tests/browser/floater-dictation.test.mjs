// Dictation in the floater, in Chromium with a fake microphone against the speech stand-in:
// the microphone chord, Alt taps from the host, final text into the transcript, pre-warming.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { installFakeHost, until, pauseSoon } from './harness.mjs';
import { setUpDictation } from './fixtures/dictation/harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
let env, site, browser, speech;

before(async () => {
  env = await setUpDictation({ pageRoot: join(here, 'fixtures', 'floater', 'page') });
  ({ speech, site } = env);
  browser = { context: env.context };
});

after(() => env?.stop());

async function openFloater({ query = '', clock = false } = {}) {
  speech.reset();
  const page = await browser.context.newPage();
  page.on('pageerror', (e) => console.error('[page error]', e.message));
  await page.setViewportSize({ width: 420, height: 400 });
  await installFakeHost(page);
  if (clock) await page.clock.install();
  await page.goto(site.url + query);
  await page.waitForFunction(() => window.__quorelTest !== undefined && document.querySelector('.collapsed-pill'));
  return page;
}

const state = (page) => page.evaluate(() => window.__quorelTest.state());
const recording = (page) => page.evaluate(() => document.querySelector('[data-recording]')?.getAttribute('data-recording') === 'true');

test('Ctrl+R toggles dictation in the bubble; the final text lands in the transcript with its numbers marked', async () => {
  const page = await openFloater();
  speech.script({ steps: [{ afterFrames: 3, partial: 'testing' }, { afterFrames: 6, partial: 'testing one two' }, { afterFrames: 8, final: 'testing one two three' }] });
  await page.keyboard.press('Control+KeyR'); // collapsed: the chord does nothing
  assert.equal(await recording(page), false);
  await page.click('.collapsed-pill');
  await until(async () => (await state(page)).mode === 'expanded');

  await page.keyboard.press('Control+KeyR');
  await until(() => recording(page), { timeoutMs: 8000 });
  await until(async () => (await state(page)).transcript === 'Testing one two three', { timeoutMs: 10000 });
  assert.deepEqual(
    await page.locator('.quor-bubble-body .quor-tok-num').allTextContents(),
    ['one', 'two', 'three'],
  );
  // While recording the view shows the caret mark after the committed text.
  assert.equal(await page.locator('.quor-bubble-body > .quor-caret').count(), 1);
  await page.keyboard.press('Control+KeyR');
  await until(async () => !(await recording(page)));
  assert.equal(await page.locator('.quor-bubble-state').textContent(), 'Paused');
  assert.equal(speech.log.length, 1);
  await page.close();
});

test('two Alt taps from the host start dictation and expand the pill; a single tap stops it', async () => {
  const page = await openFloater({ clock: true });
  // The taps' 350 ms window on a paused page clock; the recording then runs in real time.
  await pauseSoon(page, 1000);
  const tap = () => page.evaluate(() => window.__fakeHost.hostEmit('floater-option-tap'));
  await tap();
  await page.clock.runFor(40);
  await page.evaluate(() => window.__HOST__.event.emit('floater-option-tap')); // the page's own copy: counts once
  await page.clock.runFor(160);
  await tap();
  await page.clock.resume();
  await until(async () => (await state(page)).mode === 'expanded');
  await until(() => recording(page), { timeoutMs: 8000 });
  const toggles = await page.evaluate(() => window.__fakeHost.state.commands.filter((c) => c.cmd === 'toggle_floater').map((c) => c.args));
  assert.deepEqual(toggles, [{ expanded: true }]);
  await until(async () => (await state(page)).transcript !== '', { timeoutMs: 10000 });

  // Timed from before the tap: the call's own round trip may return late on a loaded machine.
  const t0 = Date.now();
  await page.evaluate(() => window.__fakeHost.hostEmit('floater-option-tap'));
  await until(async () => !(await recording(page)), { timeoutMs: 3000 });
  assert.ok(Date.now() - t0 >= 300, 'the stop waits for a possible second tap');
  await page.close();
});

for (const [query, warms] of [['', true], ['?prewarm=0', false]]) {
  test(`after a first recording and the idle teardown, collapsing ${warms ? 'pre-warms a session' : 'does not pre-warm with the switch at "0"'}`, async () => {
    const page = await openFloater({ query, clock: true });
    await page.click('.collapsed-pill');
    await until(async () => (await state(page)).mode === 'expanded');
    await page.keyboard.press('Control+KeyR');
    await until(() => recording(page), { timeoutMs: 8000 });
    await until(() => speech.log[0]?.frames.length >= 3, { timeoutMs: 8000 });
    await page.keyboard.press('Control+KeyR'); // warm pause: the session can resume, nothing to pre-warm
    await until(async () => !(await recording(page)));
    assert.equal(speech.log.length, 1);
    await page.clock.runFor(121_000); // the paused session is torn down
    await until(() => speech.log[0].closed, { timeoutMs: 5000 });
    await page.keyboard.press('Escape');
    await until(async () => (await state(page)).mode === 'collapsed');
    if (warms) {
      await until(() => speech.log.length === 2, { timeoutMs: 5000 });
    } else {
      await new Promise((r) => setTimeout(r, 500));
      assert.equal(speech.log.length, 1);
    }
    await page.close();
  });
}
