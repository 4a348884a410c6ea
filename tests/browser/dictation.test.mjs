// The speech session in Chromium against the speech stand-in: the connection URL, audio
// frames, transcripts, refusals and hangs, warm pause/resume and the idle teardown.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUpDictation, until, ACCESS_KEY, ACCOUNT_CODE } from './fixtures/dictation/harness.mjs';
import { pauseSoon } from './harness.mjs';

let env;
before(async () => {
  env = await setUpDictation();
});
after(() => env?.stop());

const reset = () => env.speech.reset();

test('cold start: URL query, 3,200-byte frames about every 100 ms, partial then final', async () => {
  reset();
  env.speech.script({ words: ['no', 'acute', 'findings'], framesPerWord: 2, voiced: true });
  const page = await env.newPage();
  await page.evaluate(async () => {
    // When the page sent each audio frame: the stand-in shares its process with the test
    // runner, so its receive times bunch whenever the runner is busy.
    window.__sent = [];
    // The microphone's tracks, to see them released after the stop.
    window.__tracks = [];
    const getUserMedia = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
    navigator.mediaDevices.getUserMedia = async (c) => {
      const stream = await getUserMedia(c);
      window.__tracks.push(...stream.getTracks());
      return stream;
    };
    const send = WebSocket.prototype.send;
    WebSocket.prototype.send = function (data) {
      if (data && data.byteLength === 3200) window.__sent.push(performance.now());
      return send.call(this, data);
    };
    const t = window.__dictTest.makeSession();
    window.t = t;
    await t.session.initialize('user-7');
    t.session.setFullTranscript('');
    t.metrics.pressStart();
    await t.session.startRecording();
  });
  await until(() => env.speech.log[0]?.frames.length >= 30, { timeoutMs: 15000 });
  const out = await page.evaluate(async () => {
    const { t } = window;
    const full = t.session.getFullTranscript();
    t.metrics.stopStart();
    const text = await t.session.stopRecording();
    const tracks = window.__tracks;
    const atStop = tracks.map((x) => `${x.readyState}:${x.enabled}`);
    await new Promise((r) => setTimeout(r, 100));
    const later = tracks.map((x) => x.readyState);
    return { full, text, atStop, later, events: t.events, analytics: t.analytics, key: localStorage.getItem('AugnitoConnectionStatus'), sent: window.__sent };
  });
  const conn = env.speech.log[0];
  assert.equal(env.speech.log.length, 1);
  assert.equal(conn.query['content-type'], 'audio/x-raw, layout=(string)interleaved, rate=(int)16000, format=(string)S16LE, channels=(int)1');
  assert.equal(conn.query.accountcode, ACCOUNT_CODE);
  // The stand-in checked the key and keeps it out of its log.
  assert.equal(conn.credentials, 'valid');
  assert.equal(conn.query.accesskey, '<masked>');
  assert.equal(conn.query.usertag, 'user-7');
  assert.equal(conn.query.sourceapp, 'Dravik-Network');
  assert.equal(conn.query.lmid, '111801201');
  assert.ok(conn.frames.every((n) => n === 3200), `frame sizes ${[...new Set(conn.frames)]}`);
  // Frames captured while the socket was opening go out together at the open; the steady pace
  // shows over the two seconds and more after it. A stall on a loaded machine is made up by a few
  // frames in a row (the audio was captured meanwhile), so a short window can cut a stall from its
  // catch-up; over the long one the pace stays real time, never the take sent in one burst.
  const steady = out.sent.slice(8);
  const mean = (steady.at(-1) - steady[0]) / (steady.length - 1);
  assert.ok(steady.length >= 20 && mean > 40 && mean < 200, `mean gap ${mean} over ${steady.length} frames`);

  const transcripts = out.events.filter((e) => e.kind === 'transcript').map((e) => e.value);
  assert.deepEqual(transcripts, [
    { transcript: 'no', isFinal: false, confidence: 0.8 },
    { transcript: 'no acute', isFinal: false, confidence: 0.8 },
    { transcript: 'no acute findings', isFinal: false, confidence: 0.8 },
    { transcript: 'No acute findings ', isFinal: true, confidence: 0.95 },
  ]);
  assert.equal(out.text, 'No acute findings ');
  assert.deepEqual(out.events.filter((e) => e.kind === 'state').map((e) => e.value.isRecording), [true, false]);
  assert.equal(out.key, 'Off');
  // The microphone is muted when the stop answers and released just after it.
  assert.ok(out.atStop.includes('live:false') && out.atStop.every((t) => t === 'live:false' || t.startsWith('ended')), `tracks at the stop: ${out.atStop}`);
  assert.deepEqual([...new Set(out.later)], ['ended']);
  assert.deepEqual(out.analytics.map((a) => a.payload.metric), ['press→socket-open', 'stop→torn-down']);
  assert.ok(out.analytics.every((a) => a.type === 'dictation_timing' && a.phase === 'stt' && Number.isInteger(a.payload.ms)));
  await until(() => env.speech.log[0].closed);
  await page.close();
});

test('a refusal 4001 is retried once on a fresh instance, then reported with the close details but not the key', async () => {
  reset();
  env.speech.script(
    { action: 'refuse', code: 4001, reason: 'INVALID_AUTH_CREDENTIALS', meta: 'INVALID_AUTH_CREDENTIALS' },
    { action: 'refuse', code: 4001, reason: 'INVALID_AUTH_CREDENTIALS', meta: 'INVALID_AUTH_CREDENTIALS' },
  );
  const page = await env.newPage({ clock: true });
  await pauseSoon(page, 1000);
  const consoleLines = [];
  page.on('console', (m) => consoleLines.push(m.text()));
  await page.evaluate(() => {
    const t = window.__dictTest.makeSession();
    window.t = t;
    window.out = null;
    t.session
      .initialize('user-7')
      .then(() => t.session.startRecording())
      .then(() => null, (e) => e.message)
      .then((err) => (window.out = { err, events: t.events, sdkCount: t.sdkCount() }));
  });
  // The session's polls run on the page clock, moved on only while no socket is connecting or
  // closing: each poll then finds the refused socket closed with its close event seen, however
  // slow the machine (a poll in real time can find it open for an instant and take that).
  let out = null;
  try {
    for (let i = 0; i < 400 && !out; i++) {
      const state = await page.evaluate(() => window.t.socketState());
      if (state === null || state === 3) await page.clock.runFor(50);
      else await new Promise((r) => setTimeout(r, 10));
      out = await page.evaluate(() => window.out);
    }
  } finally {
    // The clock belongs to the browser context: the later tests run in real time.
    await page.clock.resume();
  }
  assert.ok(out, 'the start settled');
  assert.equal(env.speech.log.length, 2, JSON.stringify({ out, log: env.speech.log }));
  assert.equal(out.sdkCount, 2, 'the retry runs on a fresh instance');
  assert.match(out.err, /^WebSocket connection rejected by server \(code=4001 reason="INVALID_AUTH_CREDENTIALS" wasClean=(true|false)\)$/);
  const errors = out.events.filter((e) => e.kind === 'error').map((e) => e.value);
  assert.deepEqual(errors, [{ code: 'RECORDING_START_FAILED', message: out.err }]);
  assert.ok(!out.events.some((e) => e.kind === 'state'), 'a failed start never reports recording');
  for (const line of [out.err, ...consoleLines]) assert.ok(!line.includes(ACCESS_KEY), `key leaked: ${line}`);
  await page.close();
});

test('a service that never answers the upgrade fails with "readyState: 0" after the deadline, twice', async () => {
  reset();
  env.speech.script({ action: 'hang' }, { action: 'hang' });
  const page = await env.newPage();
  const out = await page.evaluate(async () => {
    const t = window.__dictTest.makeSession({ connectTimeoutMs: 700 });
    await t.session.initialize('user-7');
    const err = await t.session.startRecording().then(() => null, (e) => e.message);
    return { err, sdkCount: t.sdkCount() };
  });
  assert.equal(out.err, 'WebSocket did not reach OPEN state (readyState: 0)');
  assert.equal(env.speech.log.length, 2);
  assert.equal(out.sdkCount, 2);
  await page.close();
});

test('initialize is single-flight; a missing access key fails both callers with INIT_FAILED', async () => {
  reset();
  const page = await env.newPage();
  const out = await page.evaluate(async () => {
    const ok = window.__dictTest.makeSession();
    const both = await Promise.all([ok.session.initialize('u'), ok.session.initialize('u')]);
    const bad = window.__dictTest.makeSession({ accessKey: '' });
    const results = await Promise.allSettled([bad.session.initialize('u'), bad.session.initialize('u')]);
    return {
      okCount: ok.sdkCount(),
      okReady: ok.session.isReady(),
      both: both.length,
      bad: results.map((r) => r.status + ':' + (r.reason?.message ?? '')),
      badErrors: bad.events.filter((e) => e.kind === 'error').map((e) => e.value),
      badReady: bad.session.isReady(),
    };
  });
  assert.equal(out.okCount, 1);
  assert.equal(out.okReady, true);
  assert.equal(out.bad[0], out.bad[1]);
  assert.match(out.bad[0], /^rejected:Speech client: accessKey is required$/);
  assert.deepEqual(out.badErrors, [{ code: 'INIT_FAILED', message: 'Failed to initialize Augnito SDK' }]);
  assert.equal(out.badReady, false);
  assert.equal(env.speech.log.length, 0);
  await page.close();
});

test('warm pause keeps the socket: resume at 119 s reuses it, 120 s idle closes it and the key reads "Off"', async () => {
  reset();
  env.speech.setDefault({ steps: [] });
  const page = await env.newPage({ clock: true });
  await page.evaluate(async () => {
    const t = window.__dictTest.makeSession();
    window.t = t;
    await t.session.initialize('user-7');
    await t.session.startRecording();
  });
  await until(() => env.speech.log[0]?.frames.length >= 3);
  const paused = await page.evaluate(() => ({
    paused: window.t.session.pauseRecording(),
    tracks: window.t.tracksEnabled(),
    key: localStorage.getItem('AugnitoConnectionStatus'),
  }));
  assert.deepEqual(paused, { paused: true, tracks: [false], key: 'On' });
  await page.clock.fastForward(119000);
  const resumed = await page.evaluate(() => ({
    resumed: window.t.session.resumeRecording(),
    tracks: window.t.tracksEnabled(),
    socket: window.t.socketState(),
  }));
  assert.deepEqual(resumed, { resumed: true, tracks: [true], socket: 1 });
  assert.equal(env.speech.log.length, 1, 'the resume reused the socket');
  assert.equal(env.speech.log[0].closed, null);

  assert.equal(await page.evaluate(() => window.t.session.pauseRecording()), true);
  await page.clock.fastForward(120000);
  await until(() => env.speech.log[0].closed);
  const after = await page.evaluate(() => ({
    canResume: window.t.session.canResume(),
    resume: window.t.session.resumeRecording(),
    key: localStorage.getItem('AugnitoConnectionStatus'),
    states: window.t.events.filter((e) => e.kind === 'state').map((e) => e.value.isRecording),
  }));
  assert.deepEqual(after, { canResume: false, resume: false, key: 'Off', states: [true, false, true, false, false] });
  env.speech.setDefault();
  await page.close();
});

test('pre-warm opens and mutes a session without a state event; cancelPrewarm before the open releases it', async () => {
  reset();
  env.speech.setDefault({ steps: [] });
  const page = await env.newPage();
  const warm = await page.evaluate(async () => {
    const t = window.__dictTest.makeSession();
    window.t = t;
    await t.session.initialize('u');
    const first = await t.session.prewarm();
    const again = await t.session.prewarm();
    return { first, again, canResume: t.session.canResume(), tracks: t.tracksEnabled(), states: t.events.filter((e) => e.kind === 'state').length };
  });
  assert.deepEqual(warm, { first: true, again: true, canResume: true, tracks: [false], states: 0 });
  assert.equal(env.speech.log.length, 1, 'a session that can resume is not connected again');

  env.speech.script({ openDelayMs: 400, steps: [] });
  const cancelled = await page.evaluate(async () => {
    const t = window.__dictTest.makeSession();
    await t.session.initialize('u');
    const p = t.session.prewarm();
    await new Promise((r) => setTimeout(r, 100));
    t.session.cancelPrewarm();
    return { answer: await p, canResume: t.session.canResume(), socket: t.socketState(), tracks: t.tracksEnabled() };
  });
  assert.deepEqual(cancelled, { answer: false, canResume: false, socket: null, tracks: null });
  env.speech.setDefault();
  await page.close();
});

test('a stop during a cold start aborts it: no retry, nothing left open, no recording reported', async () => {
  reset();
  env.speech.script({ openDelayMs: 500, steps: [] }, { steps: [] });
  const page = await env.newPage();
  const out = await page.evaluate(async () => {
    const t = window.__dictTest.makeSession();
    await t.session.initialize('u');
    const start = t.session.startRecording().then(() => 'resolved', (e) => 'rejected: ' + e.message);
    await new Promise((r) => setTimeout(r, 150));
    await t.session.stopRecording();
    const result = await start;
    await new Promise((r) => setTimeout(r, 900));
    return { result, socket: t.socketState(), tracks: t.tracksEnabled(), events: t.events, sdkCount: t.sdkCount() };
  });
  assert.equal(out.result, 'resolved');
  // The first attempt may or may not have reached the service before the stop (a busy machine).
  assert.ok(env.speech.log.length <= 1, 'no second connection after the stop');
  assert.equal(out.sdkCount, 1);
  assert.equal(out.socket, null);
  assert.equal(out.tracks, null);
  assert.deepEqual(out.events.map((e) => [e.kind, e.value.isRecording ?? e.value.code]), [['state', false]]);
  await page.close();
});

test('a start while a pre-warm is connecting waits for it and resumes: the speech is heard', async () => {
  reset();
  env.speech.script({ openDelayMs: 300, words: ['mild', 'effusion'], framesPerWord: 2, voiced: true });
  const page = await env.newPage();
  await page.evaluate(async () => {
    const t = window.__dictTest.makeSession();
    window.t = t;
    await t.session.initialize('u');
    const warm = t.session.prewarm();
    await t.session.startRecording();
    t.warm = await warm;
  });
  await until(() => page.evaluate(() => window.t.events.some((e) => e.kind === 'transcript' && e.value.isFinal)), { timeoutMs: 6000 });
  const out = await page.evaluate(async () => {
    const tracks = window.t.tracksEnabled();
    const text = await window.t.session.stopRecording();
    return { warm: window.t.warm, tracks, states: window.t.events.filter((e) => e.kind === 'state').map((e) => e.value.isRecording), text };
  });
  assert.deepEqual(out, { warm: true, tracks: [true], states: [true, false], text: 'Mild effusion ' });
  assert.equal(env.speech.log.length, 1);
  await page.close();
});

test('the service ending a silent session ends the recording; the next start is a cold start', async () => {
  reset();
  env.speech.script({ steps: [{ afterFrames: 2, meta: 'NO_DICTATION_STOP_MIC' }] }, { steps: [] });
  const page = await env.newPage();
  await page.evaluate(async () => {
    const t = window.__dictTest.makeSession();
    window.t = t;
    await t.session.initialize('u');
    await t.session.startRecording();
  });
  await until(() => page.evaluate(() => window.t.events.filter((e) => e.kind === 'state').length === 2));
  const out = await page.evaluate(async () => {
    const t = window.t;
    const snapshot = { canResume: t.session.canResume(), pause: t.session.pauseRecording(), tracks: t.tracksEnabled() };
    await t.session.startRecording();
    return { ...snapshot, states: t.events.filter((e) => e.kind === 'state').map((e) => e.value.isRecording), errors: t.events.filter((e) => e.kind === 'error') };
  });
  assert.deepEqual(out, { canResume: false, pause: false, tracks: null, states: [true, false, true], errors: [] });
  assert.equal(env.speech.log.length, 2);
  await page.evaluate(() => window.t.session.stopRecording());
  await page.close();
});
