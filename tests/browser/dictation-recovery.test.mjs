// The recovery layer in Chromium against the speech stand-in, with a stub browser recognizer.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUpDictation, until, ACCESS_KEY } from './fixtures/dictation/harness.mjs';

let env;
before(async () => {
  env = await setUpDictation();
});
after(() => env?.stop());

const UNAVAILABLE = 'Dictation is not available right now: speech recognition could not be started.';
const LOST = 'Dictation stopped: the connection to the speech service was lost.';
const summary = (events) => events.map((e) => (e.kind === 'state' ? `state:${e.value.isRecording}` : e.kind === 'error' ? `error:${e.value.code}` : `text:${e.value.transcript}`));

test('a missing key fails initialisation; recovery rebuilds the session once the key is there and dictation works', async () => {
  env.speech.reset();
  env.speech.script({ words: ['clear'], framesPerWord: 2, voiced: true });
  const page = await env.newPage();
  const out = await page.evaluate(async (key) => {
    const t = window.__dictTest.makeLayer({ accessKey: '' });
    window.t = t;
    t.session.onError((e) => {
      if (e.code === 'INIT_FAILED') t.settings.accessKey = key;
    });
    await t.layer.initialize('u');
    return { mode: t.layer.mode, ready: t.layer.isReady(), recoveries: t.layer.recoveryCount, analytics: t.layerAnalytics, sessionErrors: t.sessionEvents.filter((e) => e.kind === 'error').map((e) => e.value.code) };
  }, ACCESS_KEY);
  assert.deepEqual(out.sessionErrors, ['INIT_FAILED']);
  assert.deepEqual(out.analytics, [{ type: 'stt_failure', phase: 'stt', payload: { error_type: 'initialization_failed', message: 'Speech client: accessKey is required' } }]);
  assert.deepEqual({ mode: out.mode, ready: out.ready, recoveries: out.recoveries }, { mode: 'session', ready: true, recoveries: 1 });

  await page.evaluate(() => window.t.layer.startRecording());
  await until(() => page.evaluate(() => window.t.layerEvents.some((e) => e.kind === 'transcript' && e.value.isFinal)), { timeoutMs: 6000 });
  const text = await page.evaluate(() => window.t.layer.stopRecording());
  assert.equal(text, 'Clear ');
  assert.equal(env.speech.log.length, 1);
  await page.close();
});

test('without the session, the browser recognizer carries the recording and its finals land on the set text', async () => {
  env.speech.reset();
  const page = await env.newPage();
  const out = await page.evaluate(async () => {
    const t = window.__dictTest.makeLayer({ accessKey: '' });
    await t.layer.initialize('u');
    const rec = window.__dictTest.StubRecognition.instances.at(-1);
    t.layer.setFullTranscript('Findings:');
    await t.layer.startRecording();
    const running = rec.running;
    rec.say([['liver normal', true]]);
    rec.say([['spleen', false]]);
    rec.say([['spleen normal', true]]);
    const full = t.layer.getFullTranscript();
    const interim = t.layer.getInterimTranscript();
    rec.running = false; // the recognizer ends by itself mid-recording: started again
    rec.onend();
    const restarted = rec.starts;
    const text = await t.layer.stopRecording();
    return {
      mode: t.layer.mode,
      running,
      restarted,
      full,
      interim,
      text,
      settings: [rec.continuous, rec.interimResults, rec.lang, rec.maxAlternatives],
      events: t.layerEvents.map((e) => [e.kind, e.value]),
      pause: t.layer.pauseRecording(),
      resume: t.layer.resumeRecording(),
      canResume: t.layer.canResume(),
      prewarm: await t.layer.prewarm(),
    };
  });
  assert.equal(out.mode, 'browser');
  assert.equal(out.running, true);
  assert.deepEqual(out.settings, [true, true, 'en-US', 1]);
  assert.equal(out.full, 'Findings: liver normal spleen normal ');
  assert.equal(out.interim, 'spleen');
  assert.equal(out.restarted, 2);
  assert.equal(out.text, 'Findings: liver normal spleen normal');
  assert.deepEqual(out.events, [
    ['state', { isRecording: true }],
    ['transcript', { transcript: 'Findings: liver normal ', isFinal: true, confidence: 0.8 }],
    ['transcript', { transcript: 'spleen', isFinal: false, confidence: 0.6 }],
    ['transcript', { transcript: 'Findings: liver normal spleen normal ', isFinal: true, confidence: 0.8 }],
    ['state', { isRecording: false }],
  ]);
  assert.deepEqual([out.pause, out.resume, out.canResume, out.prewarm], [false, false, false, false]);
  await page.close();
});

test('with no recognizer at all, a start says it is not listening and the stop answers the set text', async () => {
  env.speech.reset();
  const page = await env.newPage();
  const out = await page.evaluate(async () => {
    const t = window.__dictTest.makeLayer({ accessKey: '', recognition: 'none' });
    await t.layer.initialize('u');
    t.layer.setFullTranscript('Typed by hand');
    await t.layer.startRecording();
    const mode = t.layer.mode;
    const text = await t.layer.stopRecording();
    return { mode, text, events: t.layerEvents.map((e) => [e.kind, e.value]) };
  });
  assert.equal(out.mode, 'manual');
  assert.equal(out.text, 'Typed by hand');
  assert.deepEqual(out.events, [
    ['state', { isRecording: false }],
    ['error', { code: 'RECORDING_START_FAILED', message: UNAVAILABLE }],
    ['state', { isRecording: false }],
  ]);
  await page.close();
});

test('repeated initialize keeps one subscription; the fourth mid-session close switches manual mode on', async () => {
  env.speech.reset();
  env.speech.setDefault({ steps: [{ afterFrames: 1, partial: 'heard' }, { afterFrames: 3, close: { code: 1011, reason: 'gone' } }] });
  const page = await env.newPage();
  await page.evaluate(async () => {
    const t = window.__dictTest.makeLayer();
    window.t = t;
    await t.layer.initialize('u');
    await t.layer.initialize('u');
    await t.layer.initialize('u');
  });
  for (let round = 1; round <= 4; round++) {
    await page.evaluate(() => window.t.layer.startRecording());
    if (round < 4) {
      await until(() => page.evaluate((n) => window.t.layer.recoveryCount === n && window.t.layer.mode === 'session' && window.t.session.isReady(), round), { timeoutMs: 6000 });
    } else {
      await until(() => page.evaluate(() => window.t.layerEvents.some((e) => e.kind === 'error')), { timeoutMs: 6000 });
    }
  }
  const out = await page.evaluate(() => ({
    mode: window.t.layer.mode,
    recoveries: window.t.layer.recoveryCount,
    partials: window.t.layerEvents.filter((e) => e.kind === 'transcript').length,
    tail: window.t.layerEvents.slice(-2).map((e) => [e.kind, e.value]),
  }));
  assert.equal(env.speech.log.length, 4);
  assert.equal(out.recoveries, 3);
  assert.equal(out.mode, 'manual');
  assert.equal(out.partials, 4, 'one forwarded partial per session, not one per initialize');
  assert.deepEqual(out.tail, [
    ['state', { isRecording: false }],
    ['error', { code: 'CONNECTION_LOST', message: LOST }],
  ]);
  env.speech.setDefault();
  await page.close();
});
