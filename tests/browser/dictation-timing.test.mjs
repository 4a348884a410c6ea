// Press-to-capture timings against the speech stand-in on loopback, cold and warm. Prints the
// figures; the goals are a warm resume under 50 ms and a cold start under 500 ms to the open.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUpDictation, until } from './fixtures/dictation/harness.mjs';

let env;
before(async () => {
  env = await setUpDictation();
});
after(() => env?.stop());

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

test('cold start and warm resume: start request to socket open and to the first interim', async () => {
  env.speech.reset();
  env.speech.setDefault({ steps: [] });
  const page = await env.newPage();
  const rounds = [];
  for (let i = 0; i < 3; i++) {
    await page.evaluate(async () => {
      const t = window.__dictTest.makeSession();
      window.t = t;
      t.partials = [];
      t.session.onTranscript((e) => t.partials.push({ text: e.transcript, at: performance.now() }));
      await t.session.initialize('u');
    });
    env.speech.whenVoiced({ type: 'partial', text: 'cold' });
    const cold = await page.evaluate(async () => {
      const t0 = performance.now();
      await window.t.session.startRecording();
      return { t0, open: performance.now() - t0 };
    });
    const coldInterim = (await until(() => page.evaluate(() => window.t.partials.find((p) => p.text === 'cold')?.at ?? null))) - cold.t0;

    // Pause, let the muted (silent) audio drain, then resume and time the next voiced answer.
    await page.evaluate(() => window.t.session.pauseRecording());
    await sleep(600);
    env.speech.whenVoiced({ type: 'partial', text: 'warm' });
    const warm = await page.evaluate(() => {
      const t0 = performance.now();
      const ok = window.t.session.resumeRecording();
      return { ok, t0, resume: performance.now() - t0, socket: window.t.socketState() };
    });
    assert.equal(warm.ok, true);
    assert.equal(warm.socket, 1, 'the warm resume reuses the open socket');
    const warmInterim = (await until(() => page.evaluate(() => window.t.partials.find((p) => p.text === 'warm')?.at ?? null))) - warm.t0;
    rounds.push({ coldOpen: cold.open, coldInterim, warmResume: warm.resume, warmInterim });
    await page.evaluate(() => window.t.session.stopRecording());
  }
  assert.equal(env.speech.log.length, 3, 'one connection per cold start, none for the resumes');
  const median = (k) => rounds.map((r) => r[k]).sort((a, b) => a - b)[1];
  const ms = (v) => `${v.toFixed(1)} ms`;
  console.log(
    `[dictation timing] cold: start→socket-open ${ms(median('coldOpen'))}, start→first-interim ${ms(median('coldInterim'))}; ` +
      `warm: resume→capturing ${ms(median('warmResume'))} (socket already open), resume→first-interim ${ms(median('warmInterim'))}`,
  );
  // The goals (warm resume under 50 ms, cold start under 500 ms) are read from the printed
  // figures; a loaded machine must not fail the suite on timing alone.
  env.speech.setDefault();
  await page.close();
});
