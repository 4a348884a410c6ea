// What a dictation session may not leave behind, in Chromium against the speech stand-in: a
// pre-warmed session sends nothing before the first press, a change of user ends the previous
// user's socket and microphone before the next user's first word, and the level meter lets go
// of a microphone that opens after its stop.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUpDictation, until } from './fixtures/dictation/harness.mjs';

let env;
before(async () => {
  env = await setUpDictation();
});
after(() => env?.stop());

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

test('a pre-warm sends no audio frame before the first press, and drops what the service says meanwhile; the press streams on the same socket', async () => {
  env.speech.reset();
  // The service would make text of whatever it is sent from the first frame on.
  env.speech.script({ steps: [{ afterFrames: 1, partial: 'the room' }, { afterFrames: 4, final: 'small cyst' }] });
  const page = await env.newPage();
  const warm = await page.evaluate(async () => {
    const t = window.__dictTest.makeLayer();
    window.t = t;
    await t.layer.initialize('u');
    const answer = await t.layer.prewarm();
    return { answer, tracks: t.tracksEnabled() };
  });
  assert.deepEqual(warm, { answer: true, tracks: [false] });
  await sleep(1200); // a dozen frames' time
  assert.equal(env.speech.log.length, 1);
  assert.deepEqual(env.speech.log[0].frames, [], 'no frame before the press');
  env.speech.sendAll({ type: 'partial', text: 'heard before the press' });
  env.speech.sendAll({ type: 'final', text: 'Heard before the press.' });
  await sleep(200);
  const held = await page.evaluate(() => ({ events: window.t.layerEvents.length, interim: window.t.layer.getInterimTranscript(), full: window.t.layer.getFullTranscript() }));
  assert.deepEqual(held, { events: 0, interim: '', full: '' });

  assert.equal(await page.evaluate(() => window.t.layer.resumeRecording()), true, 'the press');
  await until(() => page.evaluate(() => window.t.layerEvents.some((e) => e.kind === 'transcript' && e.value.isFinal)), { timeoutMs: 6000 });
  const text = await page.evaluate(() => window.t.layer.stopRecording());
  assert.equal(text, 'Small cyst ');
  assert.equal(env.speech.log.length, 1, 'the press resumed the pre-warmed socket');
  assert.ok(env.speech.log[0].frames.length >= 4);
  await page.close();
});

test('another user: the paused session of the first closes at once and the next start connects under the new tag', async () => {
  env.speech.reset();
  env.speech.setDefault({ steps: [] });
  const page = await env.newPage();
  await page.evaluate(async () => {
    const t = window.__dictTest.makeLayer();
    window.t = t;
    await t.layer.initialize('user-a');
    t.layer.setFullTranscript('Patient of A. ');
    await t.layer.startRecording();
  });
  await until(() => env.speech.log[0]?.frames.length >= 3);
  assert.equal(await page.evaluate(() => window.t.layer.pauseRecording()), true);
  const changedAt = Date.now();
  const out = await page.evaluate(async () => {
    await window.t.layer.initialize('user-b');
    return { canResume: window.t.layer.canResume(), full: window.t.layer.getFullTranscript(), socket: window.t.socketState(), tracks: window.t.tracksEnabled() };
  });
  assert.deepEqual(out, { canResume: false, full: '', socket: null, tracks: null });
  await until(() => env.speech.log[0].closed);
  assert.ok(env.speech.log[0].closed.time - changedAt < 1000, 'the first user\'s socket closed within a second');
  const framesOfA = env.speech.log[0].frames.length;

  await page.evaluate(() => window.t.layer.startRecording());
  await until(() => env.speech.log[1]?.frames.length >= 3);
  await page.evaluate(() => window.t.layer.stopRecording());
  assert.deepEqual(env.speech.log.map((c) => c.query.usertag), ['user-a', 'user-b']);
  assert.equal(env.speech.log[0].frames.length, framesOfA, 'nothing more on the first user\'s socket');
  env.speech.setDefault();
  await page.close();
});

test('ending the session drops a pre-warm in flight: nothing stays open and no state says recording', async () => {
  env.speech.reset();
  env.speech.script({ openDelayMs: 400, steps: [] });
  const page = await env.newPage();
  const out = await page.evaluate(async () => {
    const t = window.__dictTest.makeLayer();
    await t.layer.initialize('user-a');
    const warm = t.layer.prewarm();
    await new Promise((r) => setTimeout(r, 100));
    t.layer.endSession();
    const answer = await warm;
    await new Promise((r) => setTimeout(r, 600));
    return { answer, ready: t.layer.isReady(), socket: t.socketState(), tracks: t.tracksEnabled(), recording: t.layerEvents.some((e) => e.kind === 'state' && e.value.isRecording) };
  });
  assert.deepEqual(out, { answer: false, ready: false, socket: null, tracks: null, recording: false });
  await until(() => env.speech.log.every((c) => c.closed || c.openedAt === null));
  assert.ok(env.speech.log.every((c) => c.frames.length === 0));
  await page.close();
});

// The meter's microphone takes 300 ms to open; what comes meanwhile decides.
const meterCases = [
  ['a stop', (m) => m.hook.current.stopMeter()],
  ['the unmount', (m) => m.unmount()],
];
for (const [what, interrupt] of meterCases) {
  test(`the level meter: ${what} while its microphone opens leaves no live track and no running audio context`, async () => {
    const page = await env.newPage();
    await page.evaluate(async (source) => {
      const m = await window.__dictTest.mountMeter({ openMs: 300 });
      window.m = m;
      const started = m.hook.current.startMeter();
      await new Promise((r) => setTimeout(r, 50));
      new Function('m', `(${source})(m)`)(m);
      await started;
    }, interrupt.toString());
    await sleep(300);
    const out = await page.evaluate(() => ({ opened: window.m.openedTracks(), live: window.m.liveTracks(), contexts: window.m.runningContexts(), active: window.m.hook.current.isActive }));
    assert.deepEqual(out, { opened: 1, live: 0, contexts: 0, active: false });
    await page.close();
  });
}

test('the level meter: a second start while the first opens keeps only the second microphone, and its stop ends it', async () => {
  const page = await env.newPage();
  const out = await page.evaluate(async () => {
    const m = await window.__dictTest.mountMeter({ openMs: 200 });
    const first = m.hook.current.startMeter();
    await new Promise((r) => setTimeout(r, 50));
    const second = m.hook.current.startMeter();
    await Promise.all([first, second]);
    await new Promise((r) => setTimeout(r, 50));
    const running = { live: m.liveTracks(), contexts: m.runningContexts(), active: m.hook.current.isActive };
    m.hook.current.stopMeter();
    await new Promise((r) => setTimeout(r, 100));
    return { running, stopped: { live: m.liveTracks(), contexts: m.runningContexts() }, opened: m.openedTracks() };
  });
  assert.deepEqual(out, { running: { live: 1, contexts: 1, active: true }, stopped: { live: 0, contexts: 0 }, opened: 2 });
  await page.close();
});
