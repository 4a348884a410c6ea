// The radiologist's main job in the real executable against the stand-ins on their default
// ports (the embedded web build points there): sign in, the floater opens collapsed, dictate
// with two Alt taps. Generating with Alt+C is exercised by bench/startup/generation.mjs.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchStandins } from '../../standin/launch.mjs';
import { signIn, startApp, stopApp, waitFor, xkey } from './harness.mjs';

let standins;
let app;
let mainHandle;
let floaterHandle;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const text = () => app.exec('return document.body.innerText');

before(async () => {
  standins = await launchStandins({});
  app = await startApp({ env: { QUOREL_MEDIA_PERMISSION: 'allow', QUOREL_MOCK_CAPTURE: '1' } });
  [mainHandle] = await app.handles();
});
after(async () => {
  if (app) await stopApp(app);
  if (standins) await standins.stop();
});

test('sign in with the seeded radiologist and stay signed in across a reload', async () => {
  await signIn(app, 'radiologist@quorel.test', 'radiologist-pass');
  await app.exec('location.reload()');
  await sleep(1500);
  assert.equal(new URL(await app.url()).pathname, '/');
});

test('the floater opens collapsed after the workspace shows', async () => {
  const handles = await waitFor(async () => {
    const h = await app.handles();
    return h.length >= 2 ? h : null;
  }, { what: 'the floater window' });
  floaterHandle = handles.find((h) => h !== mainHandle);
  await app.switchTo(floaterHandle);
  await waitFor(async () => (await app.rect()).width === 330, { what: 'the collapsed size' });
  assert.deepEqual(await app.rect(), { x: 795, y: 882, width: 330, height: 128 });
});

test('two Alt taps dictate into the floater; the speech stand-in receives audio', async () => {
  await app.switchTo(floaterHandle);
  // The floater's page listens for the host's taps once it shows its pill.
  await waitFor(async () => /Ready/.test(await text()), { what: 'the floater page' });
  await sleep(500);
  // Two taps 150 ms apart: closer than 90 ms counts once, further than 350 ms is two singles.
  await xkey('alt');
  await sleep(150);
  await xkey('alt');
  await waitFor(async () => /testing one two three/i.test(await text()), {
    timeout: 20000,
    what: 'the dictated text',
  }).catch(async (e) => {
    throw new Error(`${e.message}: ${(await text()).slice(0, 300)} / ${JSON.stringify(standins.speech.log).slice(0, 300)}`);
  });
  await xkey('alt');
  await sleep(600);
  const frames = standins.speech.log.flatMap((c) => c.frames ?? []);
  assert.ok(frames.length > 0, 'audio frames reached the speech stand-in');
  assert.ok(frames.every((f) => f === 3200), 'frames of 3,200 bytes');
});
