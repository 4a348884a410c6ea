// Dictation belongs to the signed-in user, in the real executable against the stand-ins on their
// default ports: the radiologist dictates in the floater with two Alt taps, pauses with one and
// signs out; the administrator signs in on the same running app and dictates. The speech
// stand-in's log shows the radiologist's socket closed at the sign-out and every later frame on
// a connection tagged with the administrator's id; Settings shows the microphone granted once it
// has captured. A sign-out with a report open brings the next user's floater back as the
// collapsed pill at its place.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { floaterWindow, MOCK_CAPTURE, signIn, sleep, startAppWithStandins, stopAppAndStandins, waitFor, xkey, xkeys } from './harness.mjs';

let standins;
let app;
let mainHandle;
let floaterHandle;
const text = () => app.exec('return document.body.innerText');
const uid = (email) => standins.backend.db.prepare('SELECT firebase_uid FROM users WHERE email = ?').get(email).firebase_uid;
const connections = () =>
  standins.speech.log.map((c) => ({ id: c.id, tag: c.query.usertag, frames: c.frames.length, closed: c.closed?.time ?? null }));

before(async () => ({ standins, app, mainHandle } = await startAppWithStandins({ env: MOCK_CAPTURE })));
after(() => stopAppAndStandins({ app, standins }));

async function signOut() {
  await app.switchTo(mainHandle);
  await app.click(await waitFor(() => app.find("//button[.//*[contains(@class,'lucide-chevron-down')]]", 'xpath'), { what: 'the user menu' }));
  const logOut = await waitFor(() => app.find("//button[normalize-space()='Log out']", 'xpath'), { what: 'Log out' });
  await app.click(logOut);
  await waitFor(async () => /\/(onboarding|auth)$/.test(await app.url()), { timeout: 20000, what: 'signed out' });
  return { doneAt: Date.now() };
}

async function dictateInFloater(what) {
  await app.switchTo(floaterHandle);
  await waitFor(async () => /Ready/.test(await text()), { timeout: 20000, what: 'the floater page' });
  await sleep(500);
  await xkeys(['alt', 'alt'], 150);
  await waitFor(async () => what.test(await text()), { timeout: 20000, what: `the dictated ${what}` }).catch(async (e) => {
    throw new Error(`${e.message}: ${JSON.stringify(connections())}`);
  });
}

let signedOut;

test('the radiologist dictates, pauses with one tap and signs out: the socket closes within a second of the sign-out', async () => {
  await signIn(app, 'radiologist@quorel.test', 'radiologist-pass');
  floaterHandle = await floaterWindow(app, mainHandle);
  standins.speech.setDefault({ steps: [{ afterFrames: 3, final: 'Small old infarct in the left frontal lobe.' }] });
  await dictateInFloater(/infarct/i);
  await xkey('alt');
  await sleep(1500); // the single tap's wait, then a warm pause: the socket stays open, muted
  const own = standins.speech.log.filter((c) => c.query.usertag === uid('radiologist@quorel.test'));
  assert.ok(own.length >= 1 && own.every((c) => c.frames.length > 0), JSON.stringify(connections()));
  assert.ok(own.some((c) => c.closed === null), `a warm pause keeps its socket: ${JSON.stringify(connections())}`);

  // The main window's settings know of the floater's capture.
  await app.switchTo(mainHandle);
  await app.click(await waitFor(() => app.find('[data-testid=sidebar] [data-item=settings]'), { what: 'the sidebar' }));
  await waitFor(async () => /Microphone Access Granted/.test(await text()), { timeout: 10000, what: 'the microphone status' });

  signedOut = await signOut();
  await waitFor(() => own.every((c) => c.closed !== null), { timeout: 5000, what: "the radiologist's socket closed" }).catch((e) => {
    throw new Error(`${e.message}: ${JSON.stringify(connections())}`);
  });
  for (const c of own) assert.ok(c.closed.time - signedOut.doneAt < 1000, `closed ${c.closed.time - signedOut.doneAt} ms after the sign-out`);
});

test('the administrator signs in and dictates: every audio frame after the sign-out goes on a connection tagged with the administrator', async () => {
  await signIn(app, 'admin@quorel.test', 'admin-pass');
  standins.speech.setDefault({ steps: [{ afterFrames: 3, final: 'No acute intracranial abnormality.' }] });
  await dictateInFloater(/intracranial/i);
  await xkey('alt');
  await sleep(1500);
  const admin = uid('admin@quorel.test');
  const later = standins.speech.log.filter((c) => c.frameTimes.some((at) => at > signedOut.doneAt));
  assert.ok(later.length > 0, 'audio after the sign-out');
  for (const c of later) {
    const after = c.frameTimes.filter((at) => at > signedOut.doneAt).map((at) => at - signedOut.doneAt);
    assert.equal(c.query.usertag, admin, `frames after the sign-out (ms from its end ${JSON.stringify(after)}) on a connection tagged ${c.query.usertag}, closed ${c.closed?.time - signedOut.doneAt}`);
  }
});

test('a sign-out with a report open: the next user\'s floater comes back as the collapsed pill at its place', async () => {
  await app.switchTo(floaterHandle);
  await xkey('alt+c');
  await waitFor(async () => (await app.exec("return document.querySelector('.styled-report-content')?.innerText ?? ''")).trim() !== '', {
    timeout: 30000,
    what: 'the report',
  });
  await waitFor(async () => (await app.rect()).width > 1000, { what: 'the report-mode window' });
  await signOut();
  await signIn(app, 'radiologist@quorel.test', 'radiologist-pass');
  await app.switchTo(floaterHandle);
  await waitFor(async () => /Ready/.test(await text()), { timeout: 20000, what: "the next user's floater" });
  await sleep(800);
  assert.deepEqual(await app.rect(), { x: 795, y: 882, width: 330, height: 128 });
});
