// Microphone access in the real web view: media streams are on and a page of the app origin
// captures audio. WebKit's mock capture device answers without asking, so the allow/deny
// prompt itself is not reached here.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, stopApp } from './harness.mjs';

const capture = `const done = arguments[arguments.length - 1];
  navigator.mediaDevices.getUserMedia({ audio: true }).then(
    (s) => { const t = s.getAudioTracks(); done({ ok: true, tracks: t.length, kind: t[0]?.kind }); t.forEach((x) => x.stop()); },
    (e) => done({ ok: false, name: e.name }));`;

test('a page of the app origin captures audio', async () => {
  const app = await startApp({ env: { QUOREL_MEDIA_PERMISSION: 'allow', QUOREL_MOCK_CAPTURE: '1' } });
  try {
    assert.deepEqual(await app.execAsync(capture), { ok: true, tracks: 1, kind: 'audio' });
  } finally {
    await stopApp(app);
  }
});
