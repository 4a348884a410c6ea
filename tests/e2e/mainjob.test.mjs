// The radiologist's main job in the real executable against the stand-ins on their default
// ports (the embedded web build points there): sign in, the floater opens collapsed, dictate
// with two Alt taps, Alt+C streams the report into the panel, it is saved, and Copy puts it on
// the X clipboard.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { launchStandins } from '../../standin/launch.mjs';
import { currentDisplay, signIn, startApp, stopApp, waitFor, xkey, xkeys } from './harness.mjs';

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
  await xkeys(['alt', 'alt'], 150);
  await waitFor(async () => /no midline shift/i.test(await text()), {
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

test('Alt+C streams the report into the panel line by line, saves what it shows, and Copy puts it on the clipboard', async () => {
  await app.switchTo(floaterHandle);
  const backendLog = async () =>
    (await (await fetch(`http://127.0.0.1:${standins.ports.backend}/__control/log`)).json()).entries ?? [];
  await fetch(`http://127.0.0.1:${standins.ports.backend}/__control/reset`, { method: 'POST' }).catch(() => {});
  // The page records every distinct text the report area shows, so the reveal can be seen.
  await app.exec(`window.__shown = [];
    new MutationObserver(() => {
      const body = document.querySelector('.report-mode-body, [contenteditable]');
      const t = body ? body.innerText : '';
      if (t && window.__shown[window.__shown.length - 1] !== t) window.__shown.push(t);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });`);
  await xkey('alt+c');
  const put = await waitFor(async () => (await backendLog()).find((e) => e.method === 'PUT' && /\/api\/v2\/reports\/\d+$/.test(e.path)), {
    timeout: 20000,
    what: 'the save of the generated report',
  }).catch(async (e) => {
    throw new Error(`${e.message}: ${(await text()).slice(0, 400)}`);
  });
  const id = Number(put.path.split('/').pop());
  await waitFor(async () => (await backendLog()).some((e) => e.method === 'GET' && e.path.endsWith(`/api/v2/reports/${id}/versions`)), {
    what: 'the versions load after the save',
  });
  const shown = await app.exec('return window.__shown');
  assert.ok(shown.length >= 4, `the report grew in steps: ${shown.length}`);
  const final = shown.at(-1);
  assert.match(final, /OBSERVATIONS:/);
  assert.match(final, /IMPRESSION:/);
  assert.match(final, /No midline shift\./, 'the report is written from the dictation');
  // What the panel shows last is what the stand-in stores.
  const stored = standins.backend.db
    .prepare('SELECT restructure_report FROM report_versions WHERE report_id = ? ORDER BY version_number DESC LIMIT 1')
    .get(id).restructure_report;
  const squash = (t) => t.replace(/\s+/g, ' ').trim();
  assert.equal(squash(stored.replace(/\*\*/g, '')), squash(final));

  const copy = await app.find("//div[contains(@class,'report-mode')]//button[.//*[contains(@class,'lucide-copy')]]", 'xpath');
  await app.click(copy);
  const clip = await waitFor(() => {
    try {
      const out = execFileSync('xclip', ['-o', '-selection', 'clipboard', '-t', 'text/plain'], {
        env: { ...process.env, DISPLAY: currentDisplay() },
        timeout: 2000,
      }).toString();
      return /IMPRESSION/.test(out) ? out : null;
    } catch {
      return null;
    }
  }, { what: 'the report on the X clipboard' });
  assert.match(clip, /OBSERVATIONS/);
});
