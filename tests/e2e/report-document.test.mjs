// What is stored is what the radiologist last saw, in the real executable against the stand-ins
// on their default ports: an edit, then another template whose rebuild the back-end fails, leaves
// the edited report stored (not blank) with the panel's notice; an older version viewed, then
// Minimize and Copy on the pill, puts the latest text on the X clipboard.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { currentDisplay, floaterWindow, launchDefaultStandins, signIn, sleep, startApp, stopApp, waitFor, xkey, xkeys } from './harness.mjs';

const EMAIL = 'radiologist@quorel.test';
const PASSWORD = 'radiologist-pass';
let standins;
let app;
const text = () => app.exec('return document.body.innerText');
const reportShown = () => app.exec("return document.querySelector('.styled-report-content')?.innerText ?? ''");
const notice = () => app.exec("return document.querySelector('.report-mode-body [role=\"alert\"]')?.innerText ?? ''");
const backend = (path) => `http://127.0.0.1:${standins.ports.backend}${path}`;
const backendLog = async () => (await (await fetch(backend('/__control/log'))).json()).entries ?? [];
const storedText = (id) =>
  standins.backend.db.prepare('SELECT restructure_report FROM report_versions WHERE report_id = ? ORDER BY version_number DESC LIMIT 1').get(id)
    .restructure_report;
const post = (path, body, headers = {}) =>
  fetch(backend(path), { method: 'POST', headers: { 'Content-Type': 'application/json', ...headers }, body: JSON.stringify(body) });
const button = (label) => app.find(`//button[normalize-space()='${label}']`, 'xpath');
const enabled = (label) =>
  app.exec(`const b = document.evaluate("//button[normalize-space()='${label}']", document, null, 9, null).singleNodeValue; return !!b && !b.disabled;`);
const typeText = (s) => execFileSync('xdotool', ['type', '--delay', '25', s], { env: { ...process.env, DISPLAY: currentDisplay() } });
const squash = (t) => t.replace(/\*\*/g, '').replace(/\s+/g, ' ').trim();

/** Dictates with two Alt taps (or types into the bubble) and generates with Alt+C; answers the stored report's id. */
async function generateReport(dictated, wordSeen, { typed = false } = {}) {
  if (typed) {
    await app.click(await app.find("//*[normalize-space()='Ready']", 'xpath'));
    await app.click(await waitFor(() => app.find('.quor-bubble-body'), { what: 'the bubble' }));
    typeText(dictated);
  } else {
    standins.speech.setDefault({ steps: [{ afterFrames: 3, partial: 'CT brain plain' }, { afterFrames: 8, final: dictated }] });
    await xkeys(['alt', 'alt'], 150);
  }
  await waitFor(async () => wordSeen.test(await text()), { timeout: 20000, what: 'the dictated text' });
  await fetch(backend('/__control/reset'), { method: 'POST' }).catch(() => {});
  await xkey('alt+c');
  const put = await waitFor(async () => (await backendLog()).find((e) => e.method === 'PUT' && /\/api\/v2\/reports\/\d+$/.test(e.path)), {
    timeout: 30000,
    what: 'the save of the generated report',
  });
  return Number(put.path.split('/').pop());
}

/** Puts the caret at the end of the report line that holds `words`, as a click there does. */
async function clickLineEnd(words) {
  const line = await app.find(`//div[contains(@class,'styled-report-content')]//div[contains(., '${words}')]`, 'xpath');
  await app.click(line);
  await xkey('End');
}

before(async () => {
  standins = await launchDefaultStandins();
  app = await startApp({ env: { QUOREL_MEDIA_PERMISSION: 'allow', QUOREL_MOCK_CAPTURE: '1' } });
  const [mainHandle] = await app.handles();
  await signIn(app, EMAIL, PASSWORD);
  await app.switchTo(await floaterWindow(app, mainHandle));
  await waitFor(async () => /Ready/.test(await text()), { what: 'the floater page' });
  await sleep(500);
});
after(async () => {
  if (app) await stopApp(app);
  if (standins) await standins.stop();
});

test('an edit, then another template while the back-end fails the rebuild: the stored report is the edited one, not blank, and the notice shows', async () => {
  const reportId = await generateReport('CT brain plain. 45 year old male. Headache.', /Headache/i);
  await waitFor(() => app.exec("const b = document.querySelector('.quor-tpl-chip'); return !!b && !b.disabled"), { timeout: 20000, what: 'the template chip' });

  // The rebuild answers its first node, then the pipeline fails: long enough for a save still
  // waiting to have fired while the panel showed no text.
  await post('/agentic/api/test/streams/script', {
    stream: 'full-regenerate-stream',
    events: [{ event: 'node_complete', node: 'routing', data: {} }, { $pause: 2500 }, { event: 'error', message: 'Pipeline failed' }],
  });
  await clickLineEnd('Headache');
  typeText(' Edited before the switch');
  await waitFor(async () => /Edited before the switch/.test(await reportShown()), { what: 'the edit on screen' });
  await app.click(await app.find('.quor-tpl-chip'));
  await app.click(await waitFor(() => app.find("//button[contains(@class,'quor-tpl-row')][not(contains(., '(current)'))]", 'xpath'), { what: 'another template' }));

  await waitFor(async () => /^Not updated/.test(await notice()), { timeout: 20000, what: 'the notice' }).catch(async (e) => {
    throw new Error(`${e.message}: ${(await text()).slice(0, 600)}`);
  });
  const shown = await reportShown();
  assert.match(shown, /Edited before the switch/);
  await sleep(2000); // any later save would have gone out by now
  const stored = storedText(reportId);
  assert.notEqual(stored.trim(), '');
  assert.equal(squash(stored), squash(shown));
});

test('an older version viewed, then Minimize and Copy on the pill: the latest text is on the clipboard', async () => {
  await app.click(await waitFor(async () => ((await enabled('Next case')) ? button('Next case') : null), { timeout: 20000, what: 'Next case' }));
  await waitFor(async () => /Ready/.test(await text()), { what: 'the collapsed pill' });
  await sleep(800);
  const reportId = await generateReport('CT brain plain. 50 year old female. Dizziness.', /Dizziness/i, { typed: true });
  // The workspace saved the report as a new version meanwhile.
  const login = await fetch(`http://127.0.0.1:${standins.ports.identity}/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword?key=k`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email: EMAIL, password: PASSWORD, returnSecureToken: true }),
  });
  const { idToken } = await login.json();
  const saved = await post(`/agentic/api/v2/reports/${reportId}/versions`, { restructure_report: storedText(reportId) }, { Authorization: `Bearer ${idToken}` });
  assert.ok(saved.ok, `new version: ${saved.status}`);

  // An instruction typed into the Dictation tab and "Update report": the versions load after it.
  await app.click(await app.find("//button[contains(@class,'quor-rt')][normalize-space()='Dictation']", 'xpath'));
  await app.click(await app.find('.quor-dict-edit'));
  // On a loaded machine the keys must not start before the click has given the box the focus.
  await waitFor(() => app.exec("return document.activeElement?.classList.contains('quor-dict-edit') ?? false"), { what: 'the focused dictation box' });
  await xkey('ctrl+End');
  typeText('; add a 5 mm cyst in the left kidney');
  const dictated = () => app.exec("return document.querySelector('.quor-dict-edit')?.innerText ?? ''");
  await waitFor(async () => /5 mm cyst in the left kidney/.test(await dictated()), { what: 'the typed instruction' });
  await app.click(await waitFor(() => button('Update report'), { what: 'Update report' }));
  await waitFor(async () => /5 mm cyst in the left kidney/.test(await reportShown()), { timeout: 30000, what: 'the regenerated report' }).catch(async (e) => {
    throw new Error(`${e.message}; shown: ${(await reportShown()).slice(0, 400)}; notice: ${await notice()}`);
  });
  await waitFor(() => enabled('Next case'), { timeout: 20000, what: 'the run ending' });
  const v1 = await waitFor(() => app.find("//button[contains(@class,'quor-vt-btn')][normalize-space()='v1']", 'xpath'), { timeout: 20000, what: 'the version chips' });
  await app.click(v1);
  await waitFor(async () => /Viewing Version 1 \(read-only\)/.test(await text()), { what: 'the old version' });
  assert.doesNotMatch(await reportShown(), /5 mm cyst/);

  await app.click(await app.find("//div[contains(@class,'quor-control-pill')]//button[normalize-space()='Minimize']", 'xpath'));
  await waitFor(() => app.exec("return document.querySelector('.report-mode-panel') === null"), { what: 'the collapsed pill' });
  const copy = await waitFor(() => app.find("//button[.//*[contains(@class,'lucide-copy')]]", 'xpath'), { what: 'the pill\'s Copy' });
  await app.click(copy);
  await waitFor(async () => /Copied/.test(await text()), { what: '"Copied"' });
  const clip = await waitFor(() => {
    try {
      const out = execFileSync('xclip', ['-o', '-selection', 'clipboard', '-t', 'text/plain'], { env: { ...process.env, DISPLAY: currentDisplay() }, timeout: 2000 }).toString();
      return /IMPRESSION/.test(out) ? out : null;
    } catch {
      return null;
    }
  }, { what: 'the report on the X clipboard' });
  assert.match(clip, /5 mm cyst in the left kidney/);
});
