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

test('a connection lost mid-sentence is rebuilt and the recording goes on: the next sentence shows, on top of the first', async () => {
  env.speech.reset();
  env.speech.script(
    { steps: [{ afterFrames: 2, final: 'small cyst' }, { afterFrames: 4, close: { code: 1011, reason: 'gone' } }] },
    { words: ['no', 'effusion'], framesPerWord: 2, voiced: true },
  );
  const page = await env.newPage();
  await page.evaluate(async () => {
    const t = window.__dictTest.makeLayer();
    window.t = t;
    await t.layer.initialize('u');
    await t.layer.startRecording();
  });
  await until(() => page.evaluate(() => window.t.layerEvents.filter((e) => e.kind === 'transcript' && e.value.isFinal).length >= 2), { timeoutMs: 8000 }).catch(async (e) => {
    throw new Error(`${e.message}: ${JSON.stringify(summary(await page.evaluate(() => window.t.layerEvents)))}`);
  });
  const out = await page.evaluate(async () => ({
    mode: window.t.layer.mode,
    events: window.t.layerEvents.map((e) => (e.kind === 'state' ? `state:${e.value.isRecording}` : e.kind === 'error' ? `error:${e.value.code}` : `text:${e.value.transcript}`)),
    text: await window.t.layer.stopRecording(),
  }));
  assert.equal(env.speech.log.length, 2, 'one rebuilt connection');
  assert.deepEqual(env.speech.log.map((c) => c.query.usertag), ['u', 'u']);
  assert.equal(out.mode, 'session');
  // Recording is never said to have stopped between the two connections.
  assert.ok(!out.events.some((e) => e === 'state:false' || e.startsWith('error')), JSON.stringify(out.events));
  assert.ok(out.events.includes('text:Small cyst no effusion '), JSON.stringify(out.events));
  assert.equal(out.text, 'Small cyst no effusion ');
  await page.close();
});

test('repeated initialize keeps one subscription; a connection lost again and again is rebuilt three times, then the user is told', async () => {
  env.speech.reset();
  env.speech.setDefault({ steps: [{ afterFrames: 1, partial: 'heard' }, { afterFrames: 3, close: { code: 1011, reason: 'gone' } }] });
  const page = await env.newPage();
  await page.evaluate(async () => {
    const t = window.__dictTest.makeLayer();
    window.t = t;
    await t.layer.initialize('u');
    await t.layer.initialize('u');
    await t.layer.initialize('u');
    await t.layer.startRecording();
  });
  await until(() => page.evaluate(() => window.t.layerEvents.some((e) => e.kind === 'error')), { timeoutMs: 10000 });
  const out = await page.evaluate(() => ({
    mode: window.t.layer.mode,
    recoveries: window.t.layer.recoveryCount,
    partials: window.t.layerEvents.filter((e) => e.kind === 'transcript').length,
    states: window.t.layerEvents.filter((e) => e.kind === 'state').map((e) => e.value.isRecording),
    tail: window.t.layerEvents.slice(-2).map((e) => [e.kind, e.value]),
  }));
  assert.equal(env.speech.log.length, 4, 'the first connection and three rebuilt ones');
  assert.equal(out.recoveries, 3);
  assert.equal(out.mode, 'manual');
  assert.equal(out.partials, 4, 'one forwarded partial per connection, not one per initialize');
  // Recording all along until the user is told it stopped.
  assert.ok(out.states.slice(0, -1).every((r) => r === true) && out.states.at(-1) === false, JSON.stringify(out.states));
  assert.deepEqual(out.tail, [
    ['state', { isRecording: false }],
    ['error', { code: 'CONNECTION_LOST', message: LOST }],
  ]);
  env.speech.setDefault();
  await page.close();
});

test('a lost connection whose rebuilt session cannot record again is told, not left showing a listening microphone', async () => {
  env.speech.reset();
  env.speech.script(
    { steps: [{ afterFrames: 2, final: 'small cyst' }, { afterFrames: 3, close: { code: 1011, reason: 'gone' } }] },
    { action: 'refuse', code: 4002, reason: 'down' },
    { action: 'refuse', code: 4002, reason: 'down' },
  );
  const page = await env.newPage();
  await page.evaluate(async () => {
    const t = window.__dictTest.makeLayer({ recognition: 'none' });
    window.t = t;
    await t.layer.initialize('u');
    await t.layer.startRecording();
  });
  await until(() => page.evaluate(() => window.t.layerEvents.some((e) => e.kind === 'error')), { timeoutMs: 8000 });
  const out = await page.evaluate(async () => ({
    tail: window.t.layerEvents.slice(-2).map((e) => [e.kind, e.value]),
    text: await window.t.layer.stopRecording(),
  }));
  assert.equal(env.speech.log.length, 3);
  assert.deepEqual(out.tail, [
    ['state', { isRecording: false }],
    ['error', { code: 'CONNECTION_LOST', message: LOST }],
  ]);
  assert.equal(out.text, 'Small cyst ', 'the words heard before the loss are kept');
  await page.close();
});
