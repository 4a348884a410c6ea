// When the microphone is first asked for: never at initialisation while the permission is still
// to be asked (the question waits for the user's first start), at once when it is granted. The
// browser here asks for real; the context's permissions stand for the user's answers.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUpDictation } from './fixtures/dictation/harness.mjs';

let env;
before(async () => {
  env = await setUpDictation({ permissionPrompt: true });
});
after(() => env?.stop());

// Counts the page's microphone requests, whoever makes them.
async function countingPage() {
  const page = await env.newPage();
  await page.evaluate(() => {
    const md = navigator.mediaDevices;
    const real = md.getUserMedia.bind(md);
    window.micAsks = 0;
    md.getUserMedia = (c) => {
      window.micAsks++;
      return real(c);
    };
  });
  return page;
}

const permission = (page) => page.evaluate(async () => (await navigator.permissions.query({ name: 'microphone' })).state);
const origin = () => new URL(env.site.url).origin;

test('while the permission is to be asked, initialising asks nothing; the first start asks', async () => {
  await env.context.clearPermissions();
  env.speech.reset();
  env.speech.setDefault({ steps: [] });
  const page = await countingPage();
  assert.equal(await permission(page), 'prompt');
  const atInit = await page.evaluate(async () => {
    window.t = window.__dictTest.makeLayer();
    await window.t.layer.initialize('u');
    return window.micAsks;
  });
  assert.equal(atInit, 0);
  // The user allows when asked.
  await env.context.grantPermissions(['microphone'], { origin: origin() });
  const atStart = await page.evaluate(async () => {
    await window.t.layer.startRecording();
    const recording = window.t.session.isRecording();
    await window.t.layer.stopRecording();
    return { asks: window.micAsks, recording };
  });
  env.speech.setDefault();
  assert.ok(atStart.asks >= 1, `${atStart.asks} requests`);
  assert.equal(atStart.recording, true);
  await page.close();
});

test('once granted, initialising pre-warms the microphone as before, with no speech connection', async () => {
  await env.context.grantPermissions(['microphone'], { origin: origin() });
  env.speech.reset();
  const page = await countingPage();
  assert.equal(await permission(page), 'granted');
  const out = await page.evaluate(async () => {
    const t = window.__dictTest.makeLayer();
    await t.layer.initialize('u');
    return { asks: window.micAsks, tracks: t.tracksEnabled() };
  });
  assert.deepEqual(out, { asks: 1, tracks: null });
  assert.equal(env.speech.log.length, 0);
  await page.close();
});

test('a refusal while the permission is to be asked stays unasked until the start, which reports it', async () => {
  await env.context.clearPermissions();
  const page = await countingPage();
  const out = await page.evaluate(async () => {
    const t = window.__dictTest.makeLayer({ recognition: 'none' });
    await t.layer.initialize('u');
    const atInit = window.micAsks;
    await t.layer.startRecording().catch(() => {});
    return { atInit, atStart: window.micAsks, errors: t.layerEvents.filter((e) => e.kind === 'error').map((e) => e.value.code) };
  });
  assert.equal(out.atInit, 0);
  assert.ok(out.atStart >= 1);
  assert.ok(out.errors.length >= 1, JSON.stringify(out));
  await page.close();
});
