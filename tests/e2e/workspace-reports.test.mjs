// The reports archive and the report editor in the real executable against the stand-ins on
// their default ports: a stored report is listed in the archive the sidebar opens, it opens in
// the editor with its sections, an edit saved with "Save New" becomes a second version that
// the version history lists, and an instruction dictated through the speech stand-in into the
// Regenerate box rewrites the findings.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { floaterWindow, launchDefaultStandins, signIn, startApp, stopApp, waitFor } from './harness.mjs';
import { seedUsers } from '../../standin/seed.mjs';

let standins;
let app;
let reportId;
const backend = (path) => `http://127.0.0.1:${standins.ports.backend}/agentic${path}`;
const text = () => app.exec('return document.body.innerText');
const button = (label) => app.find(`//button[normalize-space()='${label}']`, 'xpath');

const REPORT = ['CT BRAIN PLAIN', '', 'FINDINGS:', 'Ventricles are normal in size.', '', 'IMPRESSION:', 'No acute intracranial abnormality.'].join('\n');

async function radiologistToken() {
  const rad = seedUsers.find((u) => u.role === 'radiologist');
  const r = await fetch(`${standins.urls.identity}/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword?key=k`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email: rad.email, password: rad.password, returnSecureToken: true }),
  });
  return (await r.json()).idToken;
}

before(async () => {
  standins = await launchDefaultStandins();
  app = await startApp({ env: { QUOREL_MEDIA_PERMISSION: 'allow', QUOREL_MOCK_CAPTURE: '1' } });
  const [mainHandle] = await app.handles();
  await signIn(app, 'radiologist@quorel.test', 'radiologist-pass');
  // Set-up: a report of the signed-in radiologist, stored as a finished generation leaves it.
  const token = await radiologistToken();
  const r = await fetch(backend('/api/v2/reports'), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
    body: JSON.stringify({ title: 'CT Brain Plain', transcript: 'ct brain plain headache', age: 45, gender: 'male', restructure_report: REPORT, diagnosis_tags: ['No acute bleed'] }),
  });
  reportId = (await r.json()).report_id;
  assert.ok(reportId > 0);
  // The floater opens by itself; the test stays on the main window.
  await floaterWindow(app, mainHandle);
  await app.switchTo(mainHandle);
});
after(async () => {
  if (app) await stopApp(app);
  if (standins) await standins.stop();
});

test('the sidebar opens the archive, which lists the stored report with its label', async () => {
  await app.click(await waitFor(() => app.find("//nav//button[@aria-label='Reports'] | //button[@aria-label='Reports']", 'xpath'), { what: 'the Reports item' }));
  await waitFor(async () => /Reports Archive/.test(await text()), { what: 'the archive' });
  await waitFor(() => app.find(`[data-report-row="${reportId}"]`), { timeout: 15000, what: 'the report row' });
  const rowText = await app.exec(`return document.querySelector('[data-report-row="${reportId}"]').innerText`);
  assert.match(rowText, /CT Brain Plain/);
  assert.match(rowText, /CT Head/);
  assert.match(rowText, /45y, male/);
});

test('the report opens in the editor; an edit saved as new is the second version in the history', async () => {
  await app.click(await app.find(`[data-report-row="${reportId}"] td:nth-child(2) div`));
  await waitFor(async () => (await app.exec("return document.querySelectorAll('[data-report-body] .report-section-header').length")) === 3, {
    timeout: 15000,
    what: 'the report in the editor',
  });
  const line = await app.find("//*[@data-report-body]//p[contains(., 'No acute intracranial abnormality.')]", 'xpath');
  await app.click(line);
  // The caret is in the line the click landed on; End takes it to the line's end.
  await app.type(await app.find('[data-report-body]'), '\uE010 Reviewed by the radiologist.');
  await waitFor(async () => /Unsaved/.test(await text()), { what: '"Unsaved"' });
  await app.click(await button('Save New'));
  await waitFor(() => button('Versions (2)'), { timeout: 15000, what: 'the second version' });
  assert.match(await text(), /Version 2/);

  await app.click(await button('Versions (2)'));
  await waitFor(() => app.find('[data-version="2"]'), { what: 'the version history' });
  const history = await app.exec("return document.querySelector('[data-versions-panel]').innerText");
  assert.match(history, /Version 2\s*Current/);
  assert.match(history, /Version 1/);

  const token = await radiologistToken();
  const versions = await (await fetch(backend(`/api/v2/reports/${reportId}/versions?limit=5`), { headers: { Authorization: `Bearer ${token}` } })).json();
  assert.equal(versions.total_versions, 2);
  const latest = versions.versions.find((v) => v.version_number === 2).restructure_report;
  assert.match(latest, /No acute intracranial abnormality\. Reviewed by the radiologist\./);
  assert.equal(versions.versions.find((v) => v.version_number === 1).restructure_report, REPORT);
});

test('an instruction dictated into the Regenerate box rewrites the findings on screen and in the store', async () => {
  const SPOKEN = 'add a small cyst in the left kidney';
  standins.speech.setDefault({ steps: [{ afterFrames: 3, partial: 'add a small cyst' }, { afterFrames: 8, final: SPOKEN }] });
  await app.click(await waitFor(() => app.find('[data-regenerate]:not([disabled])'), { timeout: 15000, what: 'the Regenerate button' }));
  await waitFor(() => app.find('[data-regenerate-popover] textarea'), { what: 'the Regenerate box' });
  const box = () => app.exec("const t = document.querySelector('[data-regenerate-popover] textarea'); return t ? { value: t.value, readOnly: t.readOnly } : null");
  await app.click(await waitFor(() => app.find('[data-record]:not([disabled])'), { timeout: 20000, what: 'the microphone' }));
  await waitFor(async () => /left kidney/i.test((await box())?.value ?? ''), { timeout: 20000, what: 'the dictated words in the box' }).catch(async (e) => {
    throw new Error(`${e.message}: ${JSON.stringify(standins.speech.log.map((c) => ({ frames: c.frames?.length, closed: c.closed })))}`);
  });
  await app.click(await app.find("[aria-label='Stop recording']"));
  await waitFor(async () => (await box())?.readOnly === false, { what: 'recording stopped' });
  assert.equal((await box()).value.trim().toLowerCase(), SPOKEN);
  assert.ok(standins.speech.log.flatMap((c) => c.frames ?? []).length > 0, 'audio reached the speech stand-in');

  await app.click(await app.find("[data-regenerate-popover] [aria-label='Generate']"));
  await waitFor(async () => /A small cyst in the left kidney\./.test(await app.exec("return document.querySelector('[data-report-body]').innerText")), {
    timeout: 20000,
    what: 'the rewritten findings in the editor',
  });
  const token = await radiologistToken();
  const stored = await (await fetch(backend(`/api/v2/reports/${reportId}`), { headers: { Authorization: `Bearer ${token}` } })).json();
  assert.match(stored.latest_version.restructure_report, /FINDINGS:\nVentricles are normal in size\.\nA small cyst in the left kidney\./);
});
