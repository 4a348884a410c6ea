// The radiologist's main job in the real executable against the stand-ins on their default
// ports (the embedded web build points there): sign in, the floater opens collapsed, dictate
// with two Alt taps, Alt+C while still dictating streams the report into the panel, it is saved
// as shown, Copy puts it on the X clipboard, Next case starts empty, and after signing out and
// in as someone else nothing of the report is left.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { currentDisplay, floaterWindow, MOCK_CAPTURE, signIn, sleep, startAppWithStandins, stopAppAndStandins, waitFor, xkey, xkeys } from './harness.mjs';

let standins;
let app;
let mainHandle;
let floaterHandle;
const text = () => app.exec('return document.body.innerText');
const backendLog = async () =>
  (await (await fetch(`http://127.0.0.1:${standins.ports.backend}/__control/log`)).json()).entries ?? [];

before(async () => ({ standins, app, mainHandle } = await startAppWithStandins({ env: MOCK_CAPTURE })));
after(() => stopAppAndStandins({ app, standins }));

test('sign in with the seeded radiologist and stay signed in across a reload', async () => {
  await signIn(app, 'radiologist@quorel.test', 'radiologist-pass');
  await app.exec('location.reload()');
  await sleep(1500);
  assert.equal(new URL(await app.url()).pathname, '/');
});

test('the floater opens collapsed after the workspace shows', async () => {
  floaterHandle = await floaterWindow(app, mainHandle);
  await app.switchTo(floaterHandle);
  await waitFor(async () => (await app.rect()).width === 330, { what: 'the collapsed size' });
  assert.deepEqual(await app.rect(), { x: 795, y: 882, width: 330, height: 128 });
  // The report header's template list loads with the floater, not during the first Generate.
  await waitFor(async () => {
    const paths = (await backendLog()).filter((e) => e.method === 'GET').map((e) => e.path.split('?')[0]);
    return paths.some((p) => p.endsWith('/api/v2/templates')) && paths.some((p) => p.endsWith('/api/v2/templates/system'));
  }, { what: "the floater's template list" });
  assert.ok(!(await backendLog()).some((e) => e.path.endsWith('/generate-report-stream')), 'before any Generate');
});

// An abnormal finding (the impression restates it), then words still interim when Alt+C comes.
const FINAL = 'CT brain plain. 45 year old male. Small old infarct in the left frontal lobe.';

test('two Alt taps dictate into the floater; the speech stand-in receives audio', async (t) => {
  await app.switchTo(floaterHandle);
  // Every connection of this dictation speaks the study, a start's retry on a fresh instance too.
  standins.speech.setDefault({
    steps: [
      { afterFrames: 3, partial: 'CT brain plain' },
      { afterFrames: 8, final: FINAL },
      { afterFrames: 12, partial: 'no midline shift' },
    ],
  });
  // The floater's page listens for the host's taps once it shows its pill.
  await waitFor(async () => /Ready/.test(await text()), { what: 'the floater page' });
  await sleep(500);
  // For the failure message: every tap the floater's page receives, with where it came from.
  await app.exec(`window.__tapsSeen = [];
    window.__HOST__.event.listen('floater-option-tap', (e) =>
      window.__tapsSeen.push({ from: e.windowLabel ?? 'hook', at: Math.round(performance.now()) }));`);
  // Every microphone track the page opens, to see them released after Generate.
  await app.exec(`window.__micTracks = [];
    const open = MediaDevices.prototype.getUserMedia;
    MediaDevices.prototype.getUserMedia = async function (c) {
      const stream = await open.call(this, c);
      window.__micTracks.push(...stream.getTracks());
      return stream;
    };`);
  // Two taps 150 ms apart: closer than 90 ms counts once, further than 350 ms is two singles.
  await xkeys(['alt', 'alt'], 150);
  await waitFor(async () => /infarct/i.test(await text()) && /no midline shift/i.test(await text()), {
    timeout: 20000,
    what: 'the dictated text and the interim words after it',
  }).catch(async (e) => {
    const connections = standins.speech.log.map((c) => ({
      id: c.id, action: c.action, credentials: c.credentials, time: c.time, openedAt: c.openedAt,
      frames: c.frames.length, sent: c.sent.map((f) => f.type + (f.event ? `:${f.event}` : '')), closed: c.closed,
    }));
    const taps = await app.exec('return window.__tapsSeen');
    throw new Error(`${e.message}: ${(await text()).slice(0, 300)} / taps ${JSON.stringify(taps)} / ${JSON.stringify(connections)}`);
  });
  t.diagnostic(`taps ${JSON.stringify(await app.exec('return window.__tapsSeen'))}`);
  // Still dictating: the next test presses Alt+C without a pause first.
  const frames = standins.speech.log.flatMap((c) => c.frames ?? []);
  assert.ok(frames.length > 0, 'audio frames reached the speech stand-in');
  assert.ok(frames.every((f) => f === 3200), 'frames of 3,200 bytes');
});

test('Alt+C while dictating streams the report line by line; an edit tried during the reveal and an undo leave the stored text equal to the shown one; Copy puts it on the clipboard', async () => {
  await app.switchTo(floaterHandle);
  await fetch(`http://127.0.0.1:${standins.ports.backend}/__control/reset`, { method: 'POST' }).catch(() => {});
  // The page records every distinct text the report area shows, so the reveal can be seen.
  await app.exec(`window.__shown = [];
    new MutationObserver(() => {
      const body = document.querySelector('.report-mode-body, [contenteditable]');
      const t = body ? body.innerText : '';
      if (t && window.__shown[window.__shown.length - 1] !== t) window.__shown.push(t);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });`);
  await xkey('alt+c');
  // Typing while lines still come in, then an undo.
  const editor = await waitFor(() => app.find('.styled-report-content'), { timeout: 20000, what: 'the report editor' });
  await waitFor(async () => /OBSERVATIONS/.test(await text()), { timeout: 20000, what: 'the first lines' });
  await app.click(editor).catch(() => {});
  await xkeys(['Z', 'Z'], 20);
  await xkey('ctrl+z');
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
  await sleep(2500); // any auto-save of an edit would have gone out by now
  // The microphone the dictation had open (the session's and the meter's) is let go.
  const mic = await app.exec('return window.__micTracks.map((t) => t.readyState)');
  assert.ok(mic.length >= 2 && mic.every((s) => s === 'ended'), `microphone tracks after Generate: ${JSON.stringify(mic)}`);
  const shown = await app.exec('return window.__shown');
  assert.ok(shown.length >= 4, `the report grew in steps: ${shown.length}`);
  const final = shown.at(-1);
  assert.equal(final, await app.exec("return document.querySelector('.styled-report-content').innerText"), 'the panel still shows it');
  assert.match(final, /OBSERVATIONS:/);
  assert.match(final, /No midline shift\./, 'the words still interim at Alt+C are in the report');
  // The impression restating the finding is kept, not dropped as a repeat.
  assert.match(final, /IMPRESSION:\s*Small old infarct in the left frontal lobe\./);
  assert.match(final, /OBSERVATIONS:[\s\S]*Small old infarct in the left frontal lobe\./);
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

test('Next case: the floater starts empty, with no dictation of the last patient', async () => {
  await app.switchTo(floaterHandle);
  const next = await waitFor(async () => {
    const b = await app.find("//button[normalize-space()='Next case']", 'xpath').catch(() => null);
    return b && (await app.exec("return !document.evaluate(\"//button[normalize-space()='Next case']\", document, null, 9, null).singleNodeValue.disabled")) ? b : null;
  }, { timeout: 40000, what: 'Next case enabled' });
  await app.click(next);
  await waitFor(async () => /Ready/.test(await text()), { what: 'the collapsed pill' });
  await sleep(800);
  await app.click(await app.find('.collapsed-pill'));
  await waitFor(() => app.find('.quor-bubble-body'), { what: 'the bubble' });
  assert.equal(await app.exec("return document.querySelector('.quor-bubble-body').innerText.trim()"), '');
  assert.doesNotMatch(await text(), /infarct|midline/i);
  await xkey('Escape');
});

test('sign out and in as another user: no trace of the previous report in either window', async () => {
  // A report of this user is in the floater: typed into the box this time, generated with Alt+C.
  await app.switchTo(floaterHandle);
  // The last test's Escape may still be collapsing the floater: click the pill once it stands.
  let clicked = 0;
  const box = await waitFor(async () => {
    const bubble = await app.find('.quor-bubble-body').catch(() => null);
    if (bubble) return bubble;
    // One click, and another only if the first landed while the pill was leaving.
    if (Date.now() - clicked < 1500) return null;
    const pill = await app.find('.collapsed-pill').catch(() => null);
    if (pill && (await app.click(pill).then(() => true, () => false))) clicked = Date.now();
    return null;
  }, { what: 'the bubble' });
  await sleep(600); // the bubble's entry animation
  await app.type(box, 'CT brain plain, 45 year old male. Small old infarct in the left frontal lobe.');
  await sleep(300);
  await xkey('alt+c');
  await waitFor(async () => /Small old infarct/.test(await app.exec("return document.querySelector('.styled-report-content')?.innerText ?? ''")), {
    timeout: 20000,
    what: 'the typed report',
  });
  await waitFor(async () => (await app.exec("return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Copy')")), { timeout: 20000, what: 'Copy' });

  await app.switchTo(mainHandle);
  await app.click(await waitFor(() => app.find("//button[.//*[contains(@class,'lucide-chevron-down')]]", 'xpath'), { what: 'the user menu' }));
  await app.click(await waitFor(() => app.find("//button[normalize-space()='Log out']", 'xpath'), { what: 'Log out' }));
  await waitFor(async () => /\/(onboarding|auth)$/.test(await app.url()), { timeout: 20000, what: 'signed out' });
  await app.switchTo(floaterHandle);
  await waitFor(async () => (await text()).trim() === '', { what: 'an empty floater' });
  await app.switchTo(mainHandle);
  await signIn(app, 'admin@quorel.test', 'admin-pass');
  await sleep(1500);
  for (const handle of await app.handles()) {
    await app.switchTo(handle);
    const t = await text();
    assert.doesNotMatch(t, /infarct|midline|CT BRAIN|Copy/i, `window ${handle}: ${t.slice(0, 200)}`);
  }
  await app.switchTo(floaterHandle);
  await waitFor(async () => /Ready/.test(await text()), { what: "the admin's floater" });
});

