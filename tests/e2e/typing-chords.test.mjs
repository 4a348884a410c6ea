// The default chords are Shift plus a letter: typed into Quorel's own text fields they are
// letters, while another program has the focus they still act system-wide.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { currentDisplay, floaterWindow, launchDefaultStandins, offerClipboard, signIn, sleep, startApp, stopApp, waitFor, xkey } from './harness.mjs';
import { seedUsers } from '../../standin/seed.mjs';

const TYPED = 'X-ray knee. Zoë';
const REPORT = ['CT BRAIN PLAIN', '', 'FINDINGS:', 'Ventricles are normal in size.', '', 'IMPRESSION:', 'No acute intracranial abnormality.'].join('\n');

let standins;
let app;
let mainHandle;
let floaterHandle;
let reportId;
const children = [];
const xenv = () => ({ ...process.env, DISPLAY: currentDisplay() });
const backend = (path) => `http://127.0.0.1:${standins.ports.backend}/agentic${path}`;
const text = () => app.exec('return document.body.innerText');

// The X window of a title, given the keyboard focus the way a click of the user's would.
function focusWindow(title) {
  const id = execFileSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], { env: xenv() }).toString().trim().split('\n')[0];
  execFileSync('xdotool', ['windowfocus', '--sync', id], { env: xenv() });
  return id;
}
const typeKeys = (t) => execFileSync('xdotool', ['type', '--delay', '60', t], { env: xenv() });
// Typed once the page has the keyboard focus: the shell lets go of the Shift chords as its window
// takes the focus, which a loaded machine may hand on after xdotool's focus change returns.
async function typeIntoPage(t) {
  await waitFor(() => app.exec('return document.hasFocus()'), { what: 'the page focused' });
  typeKeys(t);
}

before(async () => {
  standins = await launchDefaultStandins();
  app = await startApp();
  [mainHandle] = await app.handles();
  await signIn(app, 'radiologist@quorel.test', 'radiologist-pass');
  const rad = seedUsers.find((u) => u.role === 'radiologist');
  const login = await fetch(`${standins.urls.identity}/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword?key=k`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email: rad.email, password: rad.password, returnSecureToken: true }),
  });
  const token = (await login.json()).idToken;
  const r = await fetch(backend('/api/v2/reports'), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
    body: JSON.stringify({ title: 'CT Brain Plain', transcript: 'ct brain plain', age: 45, gender: 'male', restructure_report: REPORT, diagnosis_tags: [] }),
  });
  reportId = (await r.json()).report_id;
  floaterHandle = await floaterWindow(app, mainHandle);
});
after(async () => {
  for (const c of children) c.kill();
  if (app) await stopApp(app);
  if (standins) await standins.stop();
});

test('"X-ray knee. Zoë" typed into the floater\'s box, the report editor and a library form arrives whole', async () => {
  // The floater's dictation box.
  await app.switchTo(floaterHandle);
  await app.click(await waitFor(() => app.find('.collapsed-pill'), { timeout: 20000, what: 'the pill' }));
  const box = await waitFor(() => app.find('.quor-bubble-body'), { what: 'the dictation box' });
  await waitFor(async () => (await app.rect()).width === 560, { what: 'the expanded floater' });
  focusWindow('Floater');
  await app.click(box);
  await typeIntoPage(TYPED);
  await waitFor(async () => (await app.exec("return document.querySelector('.quor-bubble-body')?.innerText ?? ''")).includes(TYPED), {
    what: 'the text in the dictation box',
  }).catch(async (e) => {
    throw new Error(`${e.message}: ${JSON.stringify(await app.exec("return document.querySelector('.quor-bubble-body')?.innerText ?? null"))}`);
  });
  assert.equal((await app.rect()).width, 560, 'the floater stayed expanded');

  // The report editor in the main window.
  await app.switchTo(mainHandle);
  focusWindow('Quorel');
  await app.click(await waitFor(() => app.find("//button[@aria-label='Reports']", 'xpath'), { what: 'the Reports item' }));
  await app.click(await waitFor(() => app.find(`[data-report-row="${reportId}"] td:nth-child(2) div`), { timeout: 15000, what: 'the report row' }));
  const line = await waitFor(() => app.find("//*[@data-report-body]//p[contains(., 'Ventricles are normal in size.')]", 'xpath'), {
    timeout: 15000,
    what: 'the report in the editor',
  });
  await app.click(line);
  await typeIntoPage(` ${TYPED}`);
  await waitFor(async () => (await app.exec("return document.querySelector('[data-report-body]').innerText")).includes(TYPED), {
    what: 'the text in the report',
  }).catch(async (e) => {
    throw new Error(`${e.message}: ${JSON.stringify(await app.exec("return document.querySelector('[data-report-body]').innerText"))}`);
  });

  // A library form.
  await app.click(await app.find('[data-testid=sidebar] [data-item=library_templates]'));
  await waitFor(async () => /of \d+ templates/.test(await text()), { timeout: 20000, what: 'the template list' });
  await app.click(await app.find("//button[normalize-space()='Create Template']", 'xpath'));
  const name = await waitFor(() => app.find("input[placeholder='e.g., CT Brain Plain']"), { what: 'the template form' });
  await app.click(name);
  await typeIntoPage(TYPED);
  await waitFor(async () => (await app.exec("return document.querySelector(\"input[placeholder='e.g., CT Brain Plain']\").value")) === TYPED, {
    what: 'the text in the form',
  }).catch(async (e) => {
    throw new Error(`${e.message}: ${JSON.stringify(await app.exec("return document.querySelector(\"input[placeholder='e.g., CT Brain Plain']\").value"))}`);
  });
  // The floater did not move while the chords were typed as letters.
  await app.switchTo(floaterHandle);
  assert.equal((await app.rect()).width, 560);
});

test('with another X client focused Shift+X still toggles the floater; outside a text field it does so in Quorel too', async () => {
  await app.switchTo(floaterHandle);
  const viewer = spawn('xev', [], { env: xenv(), stdio: 'ignore' });
  children.push(viewer);
  await waitFor(() => {
    try {
      return focusWindow('Event Tester');
    } catch {
      return null;
    }
  }, { what: 'the other program focused' });
  await sleep(300);
  // Collapsed and expanded again from wherever the first test left it.
  const toggled = async (what) => {
    const before = (await app.rect()).width;
    await xkey('shift+x');
    const want = before > 400 ? 330 : 560;
    await waitFor(async () => (await app.rect()).width === want, { what: `${what}: ${before} to ${want} wide` });
  };
  await toggled('the floater toggled from the other program');
  await toggled('the floater toggled again from the other program');

  // In the floater itself, away from its text: the page hands the chord on.
  focusWindow('Floater');
  await app.exec('document.activeElement?.blur()');
  await sleep(300);
  await toggled('the floater toggled by the chord pressed in it');
});

test('Ctrl+V in the dictation box pastes what another program offers only as UTF8_STRING', async () => {
  await app.switchTo(floaterHandle);
  if ((await app.rect()).width < 500) await app.click(await app.find('.collapsed-pill'));
  const box = await waitFor(() => app.find('.quor-bubble-body'), { what: 'the dictation box' });
  const owner = await offerClipboard('Señor Núñez, left knee.', 'UTF8_STRING');
  children.push(owner);
  focusWindow('Floater');
  await app.click(box);
  await app.exec("const b = document.querySelector('.quor-bubble-body'); const r = document.createRange(); r.selectNodeContents(b); r.collapse(false); const s = getSelection(); s.removeAllRanges(); s.addRange(r);");
  await sleep(300);
  await xkey('ctrl+v');
  await waitFor(async () => (await app.exec("return document.querySelector('.quor-bubble-body')?.innerText ?? ''")).includes('Señor Núñez, left knee.'), {
    what: 'the pasted text in the dictation box',
  }).catch(async (e) => {
    throw new Error(`${e.message}: ${JSON.stringify(await app.exec("return document.querySelector('.quor-bubble-body')?.innerText ?? null"))}`);
  });
});
