// The host's sixteen stream places in the real executable, against the stand-ins on their default
// ports with every stream answered by keep-alive comments only: streams of a report editor that
// was left end in the host, and their places take new streams.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { floaterWindow, launchDefaultStandins, signIn, sleep, startApp, stopApp, waitFor } from './harness.mjs';
import { seedUsers } from '../../standin/seed.mjs';

let standins;
let app;
let reportId;
let token;
const backend = (path) => `http://127.0.0.1:${standins.ports.backend}/agentic${path}`;
const control = (path, body) =>
  fetch(`http://127.0.0.1:${standins.ports.backend}${path}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
const text = () => app.exec('return document.body.innerText');
const FULL = '/api/v3/report-regeneration/full-regenerate-stream';
const SURGICAL = '/api/v3/report-regeneration/surgical-regenerate-stream';
const REFUSED = 'HTTP request failed: too many streams at once (at most 16)';
const REPORT = ['CT BRAIN PLAIN', '', 'FINDINGS:', 'Ventricles are normal in size.', '', 'IMPRESSION:', 'No acute intracranial abnormality.'].join('\n');

const streamsAsked = async () =>
  ((await (await fetch(`http://127.0.0.1:${standins.ports.backend}/__control/log`)).json()).entries ?? []).filter(
    (e) => e.method === 'POST' && /-stream$/.test(e.path),
  );

// Streams the test itself holds open through the host, as another window's would be: their
// answers stay null while they run.
const hold = (n) =>
  app.exec(
    `window.__held = window.__held || [];
     for (let i = 0; i < arguments[2]; i += 1) {
       const entry = { answer: null };
       window.__HOST__.invoke('stream_sse_request', { url: arguments[0], body: JSON.stringify({ report_id: arguments[3], user_id: 'x', template_id: null }), authToken: arguments[1], onEvent: new window.__HOST__.Channel() })
         .then((v) => (entry.answer = { ok: true, v }), (e) => (entry.answer = { ok: false, e: String(e) }));
       window.__held.push(entry);
     }`,
    [backend(FULL), token, n, reportId],
  );
const heldAnswers = () => app.exec('return (window.__held || []).map((e) => e.answer)');

before(async () => {
  standins = await launchDefaultStandins();
  app = await startApp();
  const [mainHandle] = await app.handles();
  await signIn(app, 'radiologist@quorel.test', 'radiologist-pass');
  const rad = seedUsers.find((u) => u.role === 'radiologist');
  const r = await fetch(`${standins.urls.identity}/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword?key=k`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email: rad.email, password: rad.password, returnSecureToken: true }),
  });
  token = (await r.json()).idToken;
  const stored = await fetch(backend('/api/v2/reports'), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
    body: JSON.stringify({ title: 'CT Brain Plain', transcript: 'ct brain plain headache', age: 45, gender: 'male', restructure_report: REPORT }),
  });
  reportId = (await stored.json()).report_id;
  assert.ok(reportId > 0);
  await floaterWindow(app, mainHandle);
  await app.switchTo(mainHandle);
  // Every stream from now on: comment lines every 200 ms for five minutes, nothing else.
  const events = [];
  for (let n = 0; n < 1500; n += 1) events.push({ $raw: ': keep-alive\n' }, { $pause: 200 });
  assert.equal((await control('/agentic/api/test/streams/script', { stream: '*', times: 100, events })).status, 200);
});

after(async () => {
  if (app) await stopApp(app);
  if (standins) await standins.stop();
});

async function openEditor() {
  await app.click(await waitFor(() => app.find("//button[@aria-label='Reports']", 'xpath'), { what: 'the Reports item' }));
  await app.click(await waitFor(() => app.find(`[data-report-row="${reportId}"] td:nth-child(2) div`), { timeout: 15000, what: 'the report row' }));
  await waitFor(async () => /Ventricles are normal in size/.test(await app.exec("return document.querySelector('[data-report-body]')?.innerText ?? ''")), {
    timeout: 15000,
    what: 'the report in the editor',
  });
}

const editorShown = async () => (await app.exec("return document.querySelectorAll('[data-report-editor]').length")) === 1;

test('sixteen keep-alive streams, two of them a report editor\'s that was left: once it is gone their places take new streams', async () => {
  await hold(14);
  await waitFor(async () => (await streamsAsked()).length === 14, { timeout: 15000, what: 'fourteen streams held' });

  // A template switch, then the editor closed with its Back button while the rebuild streams.
  await openEditor();
  await app.click(await waitFor(() => app.find('[data-template-name]:not([disabled])'), { timeout: 15000, what: 'the template line' }));
  await app.click(await waitFor(() => app.find('[data-template-choice]'), { timeout: 15000, what: 'a template to switch to' }));
  await waitFor(async () => (await streamsAsked()).filter((e) => e.path.endsWith(FULL)).length === 15, { timeout: 15000, what: 'the rebuild stream' });
  await sleep(500);
  await app.click(await app.find("button[title='Back']"));
  await waitFor(async () => !(await editorShown()), { what: 'the editor closed' });

  // An instruction, then the editor left for the dashboard while the rewrite streams.
  await openEditor();
  await app.click(await waitFor(() => app.find('[data-regenerate]:not([disabled])'), { timeout: 15000, what: 'the Regenerate button' }));
  await app.type(await waitFor(() => app.find('[data-regenerate-popover] textarea'), { what: 'the Regenerate box' }), 'add a small cyst in the left kidney');
  await app.click(await app.find("[data-regenerate-popover] [aria-label='Generate']"));
  await waitFor(async () => (await streamsAsked()).some((e) => e.path.endsWith(SURGICAL)), { timeout: 15000, what: 'the rewrite stream' });
  await sleep(500);
  await app.click(await app.find("//button[@aria-label='Dashboard']", 'xpath'));
  await waitFor(async () => !(await editorShown()) && /Dashboard/.test(await text()), { what: 'the dashboard' });

  // The editor's two places are free again: two new streams run, and the next one is refused.
  await sleep(500);
  await hold(3);
  await waitFor(async () => (await heldAnswers())[16] !== null, { what: 'the third new stream answered' });
  const answers = await heldAnswers();
  assert.deepEqual(answers[16], { ok: false, e: REFUSED });
  assert.deepEqual(answers.slice(0, 16), Array(16).fill(null), JSON.stringify(answers));
  await waitFor(async () => (await streamsAsked()).length === 18, { what: 'the two new streams at the back-end' });
});
