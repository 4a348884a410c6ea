// What the report is generated from stays in the floater's Dictation tab, in the real executable
// (WebKit blurs the bubble's focused transcript as report mode removes it): after a tap stop and
// Alt+C, and with the speech service killed before Alt+C while the back-end refuses the
// generation, after which Alt+C makes the report from the kept dictation.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { DEFAULT_TURNS } from '../../standin/speech/server.mjs';
import { MOCK_CAPTURE, radiologistFloater, startAppWithStandins, stopAppAndStandins, waitFor, xkey, xkeys } from './harness.mjs';

let standins;
let app;
const text = () => app.exec('return document.body.innerText');
const backendLog = async () => (await (await fetch(`http://127.0.0.1:${standins.ports.backend}/__control/log`)).json()).entries ?? [];
const post = (url, body) => fetch(url, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
const generations = async () => (await backendLog()).filter((e) => e.path.endsWith('/generate-report-stream'));
const button = (label) => app.find(`//button[normalize-space()='${label}']`, 'xpath');
const enabled = (label) =>
  app.exec(`const b = document.evaluate("//button[normalize-space()='${label}']", document, null, 9, null).singleNodeValue; return !!b && !b.disabled;`);

// A tab of the report panel, clicked until it is the one shown: a click while the window still
// moves into report mode can land beside it.
const showTab = (label) =>
  waitFor(async () => {
    const tab = `//button[contains(@class,'quor-rt')][normalize-space()='${label}']`;
    if (await app.exec(`return !!document.evaluate("${tab}", document, null, 9, null).singleNodeValue?.classList.contains('on')`)) return true;
    const b = await app.find(tab, 'xpath').catch(() => null);
    if (b !== null) await app.click(b).catch(() => {});
    return false;
  }, { what: `the "${label}" tab` });

async function dictationTab() {
  await showTab('Dictation');
  const shown = await app.exec("return document.querySelector('.quor-dict-edit')?.innerText ?? null");
  await showTab('Report');
  assert.notEqual(shown, null, 'the Dictation tab shows its text');
  return shown.trim();
}

/** Two taps, the speech stand-in's next line; answers the bubble's text. */
async function dictate(line) {
  await xkeys(['alt', 'alt'], 150);
  await waitFor(async () => (await text()).toLowerCase().includes(line.toLowerCase()), { timeout: 20000, what: 'the dictated text' });
  return (await app.exec("return document.querySelector('.quor-bubble-body')?.innerText ?? ''")).trim();
}
const lineOf = (turn) => DEFAULT_TURNS[turn].at(-1).final;

async function nextCase() {
  await waitFor(() => enabled('Next case'), { timeout: 30000, what: 'Next case enabled' });
  await app.click(await button('Next case'));
  await waitFor(async () => /Ready/.test(await text()), { what: 'the collapsed pill' });
}

before(async () => {
  ({ standins, app } = await startAppWithStandins({ env: MOCK_CAPTURE }));
  await radiologistFloater(app);
});
after(() => stopAppAndStandins({ app, standins }));

test('a tap stop, then Alt+C: the Dictation tab holds what was said', async () => {
  // The stand-in's lines: this recording the first, the next case's (a resumed warm session) the second.
  standins.speech.reset();
  const said = await dictate(lineOf(0));
  await xkey('alt');
  // The stop puts the caret back into the bubble's transcript.
  await waitFor(() => app.exec("return document.activeElement?.classList.contains('quor-bubble-body') ?? false"), { what: 'the focused transcript' }).catch(async (e) => {
    const seen = await app.exec("return [document.querySelector('.quor-bubble-state')?.innerText, document.activeElement?.className, document.hasFocus()]");
    throw new Error(`${e.message}: state, focused element, page focus ${JSON.stringify(seen)}`);
  });
  await xkey('alt+c');
  await waitFor(async () => /IMPRESSION/.test(await app.exec("return document.querySelector('.styled-report-content')?.innerText ?? ''")), {
    timeout: 30000,
    what: 'the report',
  });
  assert.equal(await dictationTab(), said);
  await nextCase();
});

test('speech service killed before Alt+C and the generation refused: the notice shows, the dictation stays, Alt+C makes the report from it', async () => {
  // For the failure message: what the floater's page logged.
  await app.exec(`window.__logs = []; for (const k of ['log', 'warn', 'error']) { const o = console[k]; console[k] = (...a) => { window.__logs.push(k + ' ' + a.map(String).join(' ')); o.apply(console, a); }; }`);
  const said = await dictate(lineOf(1));
  const before = (await generations()).length;
  await standins.speech.close();
  // Alt+C while the speech layer still tries to rebuild the lost connection.
  await post(`${standins.urls.backend}/api/test/streams/script`, { stream: 'generate-report-stream', status: 503, body: { detail: 'Service unavailable' } });
  await xkey('alt+c');
  await waitFor(async () => /Report not generated/.test(await text()), { timeout: 30000, what: 'the notice' });
  assert.equal(await dictationTab(), said);

  await xkey('alt+c');
  await waitFor(async () => (await generations()).length === before + 2 && (await enabled('Dictate more')) && /\S/.test(await app.exec("return document.querySelector('.styled-report-content')?.innerText ?? ''")), {
    timeout: 30000,
    what: 'the report made from the kept dictation',
  }).catch(async (e) => {
    const last = (await backendLog()).slice(-4).map((x) => `${x.method} ${x.path} ${x.status ?? ''}`);
    throw new Error(`${e.message}: ${JSON.stringify(last)}; shown ${JSON.stringify((await text()).slice(0, 300))}; ${(await app.exec('return window.__logs')).slice(-15).join(' / ')}`);
  });
  const sent = (await generations()).slice(-2).map((e) => (typeof e.body === 'string' ? JSON.parse(e.body) : e.body).transcript_text.trim());
  assert.deepEqual(sent, [said, said]);
  assert.equal(await dictationTab(), said);
});
