// Validation marks and regeneration in the real executable against the stand-ins on their
// default ports: after Alt+C the report's lines carry the validator's marks (hovering one opens
// its card), a dictated instruction and "Update report" rewrite only the sections it touches and
// the stored version holds the new text, and another template from the header chip rebuilds it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { currentDisplay, floaterWindow, launchDefaultStandins, signIn, sleep, startApp, stopApp, waitFor, xkey, xkeys } from './harness.mjs';

let standins;
let app;
let floaterHandle;
let reportId;
const text = () => app.exec('return document.body.innerText');
const reportShown = () => app.exec("return document.querySelector('.styled-report-content')?.innerText ?? ''");
const backend = (path) => `http://127.0.0.1:${standins.ports.backend}${path}`;
const backendLog = async () => (await (await fetch(backend('/__control/log'))).json()).entries ?? [];
const bodyOf = (entry) => (typeof entry.body === 'string' ? JSON.parse(entry.body) : entry.body);
const storedText = (id) =>
  standins.backend.db.prepare('SELECT restructure_report FROM report_versions WHERE report_id = ? ORDER BY version_number DESC LIMIT 1').get(id)
    .restructure_report;
const button = (label) => app.find(`//button[normalize-space()='${label}']`, 'xpath');
const enabled = (label) =>
  app.exec(`const b = document.evaluate("//button[normalize-space()='${label}']", document, null, 9, null).singleNodeValue; return !!b && !b.disabled;`);

// A lesion without its size: the validator marks that line.
const DICTATED = 'CT brain plain. 45 year old male. Small lesion in the left frontal lobe.';
const INSTRUCTION = 'add a 5 mm cyst in the left kidney';
// The pointer moves as the user moves it: xdotool on the display, to a point of the window's page.
const pointerTo = async (x, y) => {
  const win = await app.rect();
  execFileSync('xdotool', ['mousemove', String(Math.round(win.x + x)), String(Math.round(win.y + y))], { env: { ...process.env, DISPLAY: currentDisplay() } });
};

before(async () => {
  standins = await launchDefaultStandins();
  app = await startApp({ env: { QUOREL_MEDIA_PERMISSION: 'allow', QUOREL_MOCK_CAPTURE: '1' } });
  const [mainHandle] = await app.handles();
  await signIn(app, 'radiologist@quorel.test', 'radiologist-pass');
  floaterHandle = await floaterWindow(app, mainHandle);
  await app.switchTo(floaterHandle);
  await waitFor(async () => /Ready/.test(await text()), { what: 'the floater page' });
  await sleep(500);
});
after(async () => {
  if (app) await stopApp(app);
  if (standins) await standins.stop();
});

test('after Alt+C the validator marks the report line it has a finding for; hovering it opens the card', async () => {
  standins.speech.setDefault({ steps: [{ afterFrames: 3, partial: 'CT brain plain' }, { afterFrames: 8, final: DICTATED }] });
  await xkeys(['alt', 'alt'], 150);
  await waitFor(async () => /Small lesion/i.test(await text()), { timeout: 20000, what: 'the dictated text' });
  await fetch(backend('/__control/reset'), { method: 'POST' }).catch(() => {});
  await xkey('alt+c');
  const put = await waitFor(async () => (await backendLog()).find((e) => e.method === 'PUT' && /\/api\/v2\/reports\/\d+$/.test(e.path)), {
    timeout: 30000,
    what: 'the save of the generated report',
  });
  reportId = Number(put.path.split('/').pop());
  assert.ok((await backendLog()).some((e) => e.method === 'POST' && e.path.endsWith('/validator/validate-report') && bodyOf(e).report_id === reportId));

  const markedLines = () => app.exec("return [...document.querySelectorAll('.styled-report-content [data-flag-id]')].map((el) => el.innerText.trim())");
  await waitFor(async () => (await markedLines()).some((l) => /Small lesion in the left frontal lobe/.test(l)), {
    timeout: 20000,
    what: 'the validation mark on the lesion line',
  }).catch(async (e) => {
    throw new Error(`${e.message}: ${JSON.stringify(await markedLines())}`);
  });

  const box = await app.exec(
    "const el = [...document.querySelectorAll('.styled-report-content [data-flag-id]')].find((e) => /Small lesion/.test(e.innerText)); const r = el.getBoundingClientRect(); return { x: r.left + Math.min(40, r.width / 2), y: r.top + r.height / 2 };",
  );
  await pointerTo(box.x - 30, box.y - 200);
  await pointerTo(box.x, box.y);
  const card = await waitFor(() => app.exec("return document.querySelector('.report-flag-pop')?.innerText ?? ''"), { what: 'the card beside the line' });
  assert.match(card, /size/i, card);
  // Away from the line, the card goes.
  await pointerTo(2, 2);
  await waitFor(() => app.exec("return document.querySelector('.report-flag-pop') === null"), { what: 'the card closing' });
});

test('a dictated instruction and "Update report" rewrite only the touched sections; the new line is marked, then settles; the stored version holds it', async () => {
  assert.ok(reportId, 'the report of the last test');
  await waitFor(() => enabled('Dictate more'), { timeout: 20000, what: 'Dictate more' });
  const before = await reportShown();
  const headOf = (t) => t.slice(0, t.indexOf('OBSERVATIONS'));
  standins.speech.setDefault({ steps: [{ afterFrames: 3, final: INSTRUCTION }] });
  await app.click(await button('Dictate more'));
  await waitFor(async () => new RegExp(INSTRUCTION, 'i').test(await text()), { timeout: 20000, what: 'the instruction in the dictation' }).catch(async (e) => {
    throw new Error(`${e.message}: ${(await text()).slice(0, 600)}`);
  });
  await app.click(await waitFor(() => button('Update report'), { what: 'Update report' }));

  // The new line shows marked as changed while the run settles.
  const changed = await waitFor(
    async () => {
      const lines = await app.exec("return [...document.querySelectorAll('.styled-report-content .changed-line')].map((el) => el.innerText.trim())");
      return lines.length > 0 ? lines : null;
    },
    { timeout: 20000, what: 'the changed lines' },
  );
  assert.ok(changed.some((l) => /A 5 mm cyst in the left kidney/.test(l)), JSON.stringify(changed));
  const surgical = (await backendLog()).find((e) => e.path.endsWith('/surgical-regenerate-stream'));
  assert.equal(bodyOf(surgical).user_input.toLowerCase(), INSTRUCTION, 'only what was said after the report goes as the instruction');
  assert.equal(bodyOf(surgical).report_id, reportId);

  const after = await reportShown();
  assert.equal(headOf(after), headOf(before), 'the title, history and technique stay as they were');
  assert.match(after, /OBSERVATIONS:[\s\S]*Small lesion in the left frontal lobe\.[\s\S]*A 5 mm cyst in the left kidney\.[\s\S]*IMPRESSION:/);
  assert.match(after.slice(after.indexOf('IMPRESSION')), /A 5 mm cyst in the left kidney/);

  // The marks go after 10 s; the text stays.
  await waitFor(() => app.exec("return document.querySelector('.styled-report-content .changed-line, .styled-report-content .removed-line') === null"), {
    timeout: 16000,
    what: 'the settle ending',
  });
  assert.match(await reportShown(), /A 5 mm cyst in the left kidney\./);
  const stored = storedText(reportId);
  assert.match(stored, /A 5 mm cyst in the left kidney\./);
  assert.match(stored, /Small lesion in the left frontal lobe\./);
  // The validation runs again for the rewritten report.
  await waitFor(async () => (await backendLog()).filter((e) => e.path.endsWith('/validator/validate-report')).length >= 2, { what: 'the second validation' });
});

test('"Update report" pressed while the instruction is still interim sends one surgical request that carries its words', async () => {
  assert.ok(reportId, 'the report of the first test');
  await waitFor(() => enabled('Dictate more'), { timeout: 20000, what: 'Dictate more' });
  const SAID = 'add a 3 mm cyst in the right kidney';
  // The service never makes these words final: only the stop hands them over.
  standins.speech.setDefault({ steps: [{ afterFrames: 3, partial: SAID }] });
  const surgicals = async () => (await backendLog()).filter((e) => e.path.endsWith('/surgical-regenerate-stream'));
  const already = (await surgicals()).length;
  await app.click(await button('Dictate more'));
  await waitFor(async () => (await app.exec("return document.querySelector('.quor-dv-interim')?.innerText ?? ''")).includes('right kidney'), {
    timeout: 20000,
    what: 'the instruction as interim words',
  });
  await app.click(await button('Update report'));
  await waitFor(async () => (await surgicals()).length > already, { timeout: 20000, what: 'the surgical request' });
  await waitFor(() => enabled('Dictate more'), { timeout: 20000, what: 'the run ending' });
  const sent = (await surgicals()).slice(already);
  assert.equal(sent.length, 1);
  assert.equal(bodyOf(sent[0]).user_input.toLowerCase(), SAID);
  await waitFor(async () => /A 3 mm cyst in the right kidney/i.test(await reportShown()), { timeout: 20000, what: 'the rewritten report' });
});

test('another template from the header chip rebuilds the report with that template', async () => {
  assert.ok(reportId, 'the report of the first test');
  await waitFor(() => app.exec("const b = document.querySelector('.quor-tpl-chip'); return !!b && !b.disabled"), { timeout: 20000, what: 'the template chip' });
  await app.click(await app.find('.quor-tpl-chip'));
  const row = await waitFor(() => app.find("//button[contains(@class,'quor-tpl-row')][not(contains(., '(current)'))]", 'xpath'), { what: 'another template' });
  const chosen = await app.exec("return [...document.querySelectorAll('.quor-tpl-row')].find((b) => !b.innerText.includes('(current)')).querySelector('span').innerText.trim()");
  await app.click(row);
  const full = await waitFor(async () => (await backendLog()).find((e) => e.path.endsWith('/full-regenerate-stream')), { timeout: 20000, what: 'the full rebuild' });
  assert.equal(bodyOf(full).report_id, reportId);
  const ids = standins.backend.db.prepare('SELECT id FROM templates WHERE name = ?').all(chosen).map((r) => r.id);
  assert.ok(ids.includes(bodyOf(full).template_id), `template ${bodyOf(full).template_id} is "${chosen}" (${ids})`);
  // Rebuilt whole from what was dictated for it: the instruction's line is gone again.
  await waitFor(async () => /IMPRESSION/.test(await reportShown()) && !/5 mm cyst/.test(await reportShown()), { timeout: 20000, what: 'the rebuilt report' });
  assert.match(await reportShown(), /Small lesion in the left frontal lobe\./);
  // The chip names the template the report was rebuilt with.
  await waitFor(async () => (await app.exec("return document.querySelector('.quor-tpl-chip .quor-tc-sub')?.innerText ?? ''")).includes(chosen), {
    what: 'the chosen template on the chip',
  });
  // The rebuilt text is stored once its stream has ended, which may be after it shows.
  await waitFor(() => !/5 mm cyst/.test(storedText(reportId)), { what: 'the rebuilt version stored' });
});
