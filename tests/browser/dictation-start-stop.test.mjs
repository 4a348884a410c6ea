// Starts and stops that overlap, and starts that cannot run, through the recovery layer in
// Chromium against the speech stand-in: a stop always wins, recording is shown only while the
// session records, and failures reach nobody with the speech key in them.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUpDictation, until, ACCESS_KEY, ACCOUNT_CODE } from './fixtures/dictation/harness.mjs';

let env;
before(async () => {
  env = await setUpDictation();
});
after(() => env?.stop());

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const states = (events) => events.filter((e) => e.kind === 'state').map((e) => e.value.isRecording);
const framesAfter = (t) => env.speech.log.flatMap((c) => c.frameTimes).filter((at) => at > t).length;

test('a stop while the start waits for a pre-warm wins: no socket opens and no audio is sent after it', async () => {
  env.speech.reset();
  env.speech.setDefault({ openDelayMs: 600, steps: [] });
  const page = await env.newPage();
  await page.evaluate(async () => {
    const t = window.__dictTest.makeLayer();
    window.t = t;
    await t.layer.initialize('u');
    t.warm = t.layer.prewarm();
    t.start = t.layer.startRecording();
  });
  await sleep(150);
  const stoppedAt = Date.now();
  await page.evaluate(async () => {
    await window.t.layer.stopRecording();
    await window.t.start;
    window.t.warmAnswer = await window.t.warm;
  });
  // Long enough for a cold start after the pre-warm to connect and stream.
  await sleep(2500);
  const out = await page.evaluate(() => ({
    warm: window.t.warmAnswer,
    layer: window.t.layerEvents.filter((e) => e.kind === 'state').map((e) => e.value.isRecording),
    session: window.t.sessionEvents.filter((e) => e.kind === 'state').map((e) => e.value.isRecording),
    socket: window.t.socketState(),
    tracks: window.t.tracksEnabled(),
  }));
  env.speech.setDefault();
  assert.equal(out.warm, false);
  assert.ok(!out.session.includes(true), `session states ${out.session}`);
  assert.equal(out.layer.at(-1), false);
  assert.ok(env.speech.log.length <= 1, `${env.speech.log.length} connections`);
  assert.equal(framesAfter(stoppedAt), 0);
  assert.deepEqual([out.socket, out.tracks], [null, null]);
  await page.close();
});

test('stop and start again during one cold start: the second start records for real', async () => {
  env.speech.reset();
  // Every connection opens late and speaks: the first start may or may not have connected
  // before the stop, on a loaded machine.
  env.speech.setDefault({ openDelayMs: 500, words: ['small', 'cyst'], framesPerWord: 2, voiced: true });
  const page = await env.newPage();
  await page.evaluate(async () => {
    const t = window.__dictTest.makeLayer();
    window.t = t;
    await t.layer.initialize('u');
    const first = t.layer.startRecording();
    await new Promise((r) => setTimeout(r, 100));
    await t.layer.stopRecording();
    await new Promise((r) => setTimeout(r, 50));
    t.second = t.layer.startRecording();
    await first;
  });
  await until(() => page.evaluate(() => window.t.layerEvents.some((e) => e.kind === 'transcript' && e.value.isFinal)), { timeoutMs: 8000 });
  const out = await page.evaluate(async () => {
    await window.t.second;
    const recording = window.t.session.isRecording();
    const text = await window.t.layer.stopRecording();
    return { recording, text, layer: window.t.layerEvents.filter((e) => e.kind === 'state').map((e) => e.value.isRecording), recoveries: window.t.layer.recoveryCount };
  });
  env.speech.setDefault();
  assert.deepEqual(out, { recording: true, text: 'Small cyst ', layer: out.layer, recoveries: 0 });
  // Shown recording only once the session was: stop, then the real start, then the last stop.
  assert.deepEqual(out.layer.filter((v, i, a) => i === 0 || v !== a[i - 1]), [false, true, false]);
  await page.close();
});

test('a start while initialisation is in flight waits for it: no recovery, no failure, the speech is heard', async () => {
  env.speech.reset();
  env.speech.script({ words: ['no', 'bleed'], framesPerWord: 2, voiced: true });
  const page = await env.newPage();
  await page.evaluate(() => {
    const t = window.__dictTest.makeLayer();
    window.t = t;
    void t.layer.initialize('u');
    t.start = t.layer.startRecording();
  });
  await until(() => page.evaluate(() => window.t.layerEvents.some((e) => e.kind === 'transcript' && e.value.isFinal)), { timeoutMs: 8000 });
  const out = await page.evaluate(async () => {
    await window.t.start;
    const text = await window.t.layer.stopRecording();
    return { text, recoveries: window.t.layer.recoveryCount, analytics: window.t.layerAnalytics, mode: window.t.layer.mode };
  });
  assert.deepEqual(out, { text: 'No bleed ', recoveries: 0, analytics: [], mode: 'session' });
  assert.equal(env.speech.log.length, 1);
  await page.close();
});

test('a socket the browser refuses to create leaks the key nowhere: not the error, console, trace or analytics', async () => {
  env.speech.reset();
  const page = await env.newPage();
  const consoleLines = [];
  page.on('console', (m) => consoleLines.push(m.text()));
  const out = await page.evaluate(async () => {
    const host = [];
    window.__dictTest.setTraceOptions({ enabled: true, hostSink: (l) => host.push(l) });
    // An address the browser's socket constructor refuses; its text quotes the whole URL.
    const t = window.__dictTest.makeLayer({ recognition: 'none', hosts: { US: 'ws://[bad host/speech', INDIA: 'ws://[bad host/speech' } });
    const sessionErr = await t.session.initialize('u').then(() => t.session.startRecording()).then(() => null, (e) => [e.name, e.message, String(e.stack ?? '')]);
    await t.layer.startRecording();
    await t.layer.stopRecording();
    window.__dictTest.setTraceOptions({ enabled: null, hostSink: null });
    return {
      sessionErr,
      host,
      errors: [...t.sessionEvents, ...t.layerEvents].filter((e) => e.kind === 'error').map((e) => e.value),
      analytics: t.layerAnalytics,
    };
  });
  assert.ok(out.sessionErr, 'the start failed');
  assert.ok(out.analytics.length > 0, 'the failure was recorded');
  assert.ok(out.host.length > 0, 'the trace ran');
  const everything = JSON.stringify([out.sessionErr, out.host, out.errors, out.analytics, consoleLines]);
  for (const secret of [ACCESS_KEY, ACCOUNT_CODE, 'accesskey=']) assert.ok(!everything.includes(secret), `${secret} leaked: ${everything}`);
  assert.equal(env.speech.log.length, 0);
  await page.close();
});

test("the speech client's own microphone open failing is told with the microphone text, without a recovery", async () => {
  env.speech.reset();
  env.speech.setDefault({ steps: [] });
  const page = await env.newPage();
  const out = await page.evaluate(async () => {
    // The probe's plain request finds a device; the client's own request (with its capture
    // settings) finds none, as when the device goes away between the two.
    const real = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
    navigator.mediaDevices.getUserMedia = (c) =>
      typeof c?.audio === 'object' ? Promise.reject(new DOMException('Requested device not found', 'NotFoundError')) : real(c);
    const t = window.__dictTest.makeLayer({ recognition: 'none' });
    await t.layer.initialize('u');
    await t.layer.startRecording();
    return {
      sessionErrors: t.sessionEvents.filter((e) => e.kind === 'error').map((e) => e.value.message),
      layerErrors: t.layerEvents.filter((e) => e.kind === 'error').map((e) => e.value),
      states: t.layerEvents.filter((e) => e.kind === 'state').map((e) => e.value.isRecording),
      recoveries: t.layer.recoveryCount,
    };
  });
  env.speech.setDefault();
  const text = 'No microphone found. Please connect a microphone.';
  assert.deepEqual(out, {
    sessionErrors: [text],
    layerErrors: [{ code: 'RECORDING_START_FAILED', message: text }],
    states: [false],
    recoveries: 0,
  });
  await page.close();
});

test('a speech service that refuses every connection is told in plain words once nothing can transcribe', async () => {
  env.speech.reset();
  // Every connection, however many a loaded machine's start and recovery make.
  env.speech.setDefault({ action: 'refuse', code: 4003, reason: 'SERVICE_DOWN', meta: 'SERVICE_DOWN' });
  const page = await env.newPage();
  await page.evaluate(async () => {
    const t = window.__dictTest.makeLayer({ recognition: 'none' });
    window.t = t;
    await t.layer.initialize('u');
    await t.layer.startRecording();
  });
  // On a quiet machine the refusal arrives while the start waits and the start says so. On a
  // loaded one the socket's close can come after the start has answered: the lost connection
  // says so once recovery has given up, or, when recovery rebuilt the session (silently, as for
  // any dropped connection below the recovery limit), the user's next start is refused and says
  // so. Either way one plain sentence, nothing recording, no transcription left.
  const outcome = () =>
    page.evaluate(() => ({
      errors: window.t.layerEvents.filter((e) => e.kind === 'error').map((e) => e.value),
      states: window.t.layerEvents.filter((e) => e.kind === 'state').map((e) => e.value.isRecording),
      mode: window.t.layer.mode,
      rebuilt: window.t.layer.recoveryCount > 0 && window.t.layer.mode === 'session' && window.t.session.isReady() && !window.t.session.isRecording(),
    }));
  // Each rebuilt session's start can be answered before its refusal too; the fourth lost
  // connection is past the recovery limit, so at most four starts.
  const settled = async () => {
    const o = await outcome();
    return o.mode === 'manual' || (o.rebuilt && o.states.at(-1) === false);
  };
  await until(settled, { timeoutMs: 30000 });
  for (let start = 2; start <= 4 && (await outcome()).mode !== 'manual'; start++) {
    await page.evaluate(() => window.t.layer.startRecording());
    await until(settled, { timeoutMs: 30000 });
  }
  const out = await outcome();
  const told = {
    RECORDING_START_FAILED: 'Dictation is not available: the speech service cannot be reached. Check your connection and try again.',
    CONNECTION_LOST: 'Dictation stopped: the connection to the speech service was lost.',
  };
  assert.equal(out.errors.length, 1, JSON.stringify(out.errors));
  assert.equal(out.errors[0].message, told[out.errors[0].code], JSON.stringify(out.errors));
  assert.equal(out.states.at(-1), false);
  // The start and the recovery's new session (or the second start) both tried, the latter
  // perhaps still connecting when the start has answered, and each was refused.
  await until(() => env.speech.log.length >= 2);
  assert.ok(env.speech.log.every((c) => c.action === 'refuse'), JSON.stringify(env.speech.log.map((c) => c.action)));
  await page.close();
  env.speech.setDefault();
});
