// What is stored is what the panel shows, at the seams where an edit, the auto-save, a version
// view and the runs that take the report text meet: the real floater (as its window routes it)
// with the fake host, the back-end stand-in's streams scripted to fail, keys and clicks as the
// radiologist uses them, dictation through the speech stand-in and a fake microphone, and the
// page clock for the 1.5 s auto-save and the 55 ms reveal. The page clock belongs to a browser
// context, so pages on a paused clock and pages in real time (dictation) each have their own.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { serveStatic, launchBrowser, installFakeHost, idTokenFor, until, pauseSoon } from './harness.mjs';
import { launchStandins } from '../../standin/launch.mjs';
import { seedUsers } from '../../standin/seed.mjs';
import { startSpeechStandin } from '../../standin/speech/server.mjs';
import { buildTestPageWith, fakeMicrophoneArgs, speechPageVars, toneWav } from './fixtures/dictation/harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
let work, site, clocked, realTime, standins, speech, token;
const env = {};

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'quorel-report-document-'));
  const wav = join(work, 'tone.wav');
  writeFileSync(wav, toneWav({ seconds: 30 }));
  speech = await startSpeechStandin({ port: 0 });
  [standins] = await Promise.all([
    launchStandins({ backendPort: 0, identityPort: 0, collectorPort: 0 }),
    buildTestPageWith(join(here, 'fixtures', 'generation'), join(work, 'page'), speechPageVars(speech.url)),
  ]);
  const media = fakeMicrophoneArgs(wav);
  [site, clocked, realTime] = await Promise.all([serveStatic(join(work, 'page')), launchBrowser(media), launchBrowser(media)]);
  await clocked.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(site.url).origin });
  Object.assign(env, { backend: standins.urls.backend, identity: standins.urls.identity, site });
  const rad = seedUsers.find((u) => u.role === 'radiologist');
  token = await idTokenFor(env.identity, rad.email, rad.password);
});

after(async () => {
  await clocked?.close();
  await realTime?.close();
  await site?.close();
  await standins?.stop();
  await speech?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

const origin = () => new URL(env.backend).origin;
const base = () => new URL(env.backend).pathname;
const post = (path, body) =>
  fetch(origin() + path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) }).then((r) => r.json());
const script = (body) => post(`${base()}/api/test/streams/script`, body);
const fault = (body) => post('/__control/fault', body);
const log = async () => (await (await fetch(`${origin()}/__control/log`)).json()).entries.filter((e) => e.method !== 'OPTIONS');
const puts = async () => (await log()).filter((e) => e.method === 'PUT').map((e) => JSON.parse(e.body).restructure_report);
const stored = async (id) => {
  const r = await fetch(`${env.backend}/api/v2/reports/${id}`, { headers: { Authorization: `Bearer ${token}` } });
  return (await r.json()).latest_version.restructure_report;
};
const state = (page) => page.evaluate(() => window.__quorelTest.state());
const panel = (page) => page.evaluate(() => window.__quorelTest.panel());
const notice = async (page) => {
  const alert = page.locator('.report-mode-body [role="alert"]');
  return (await alert.count()) > 0 ? alert.textContent() : null;
};

/** A finished report in the panel, as Alt+C leaves it: generated, revealed, saved, versions loaded. */
async function generated({ clock = true } = {}) {
  await post('/__control/reset', {});
  await post(`${base()}/api/test/streams/clear`, {});
  await fault({ method: 'POST', path: `${base()}/api/v3/validator/validate-report`, status: 200, body: { agent_outputs: [] }, times: 100 });
  speech.reset();
  const page = await (clock ? clocked : realTime).context.newPage();
  page.on('pageerror', (e) => console.error('[page error]', e.message));
  await installFakeHost(page);
  if (clock) await page.clock.install();
  await page.goto(`${env.site.url}?api=${encodeURIComponent(env.backend)}&token=${encodeURIComponent(token)}&route=floater`);
  await page.waitForFunction(() => window.__quorelTest !== undefined);
  if (clock) await pauseSoon(page, 1000);
  await page.evaluate(() => window.__quorelTest.set({ transcript: 'CT brain plain, headache.' }));
  await page.evaluate(() => window.__fakeHost.hostEmit('floater-generate'));
  await until(async () => (await state(page)).currentReport?.report_id > 0);
  const end = Date.now() + 15000;
  while (Date.now() < end && ((await state(page)).generating || (await panel(page)).versions.length === 0)) {
    if (clock) await page.clock.runFor(500);
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.equal((await state(page)).generating, false);
  await until(async () => (await panel(page)).templates.length > 0);
  const id = (await state(page)).currentReport.report_id;
  assert.equal(await stored(id), (await state(page)).reportText);
  return { page, id };
}

/** Runs the page clock on until the panel's run has ended (the stand-in's pauses are real time). */
async function runEnds(page, { clock = true } = {}) {
  const end = Date.now() + 10000;
  while (Date.now() < end && (await state(page)).generating) {
    if (clock) await page.clock.runFor(250);
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.equal((await state(page)).generating, false, 'the run ended');
}

async function typeAfter(page, line, typed) {
  await page.click(`.styled-report-content >> text=${line}`);
  await page.keyboard.press('End');
  await page.keyboard.type(typed);
}

// The edits a radiologist makes just before the run: each leaves a save waiting.
const EDITS = {
  typed: async (page) => {
    await typeAfter(page, 'No midline shift.', ' Typed fix');
    return 'No midline shift. Typed fix';
  },
  undone: async (page) => {
    // An edit stored already, then undone: the undo's save is the one still waiting.
    await typeAfter(page, 'No midline shift.', ' Stored once');
    await page.clock.runFor(1500);
    await until(async () => (await puts()).some((t) => t.includes('Stored once')));
    await page.keyboard.press('Control+z');
    return 'No midline shift.\n';
  },
};

async function pickTemplate(page, name) {
  await page.click('.quor-tpl-chip');
  await page.click(`.quor-tpl-row >> text=${name}`);
}

// Long enough for a save still waiting to have fired while the panel showed no text.
const HALF_REBUILD_EVENTS = { events: [{ event: 'node_complete', node: 'routing', data: {} }, { $pause: 2500 }, { event: 'error', message: 'Pipeline failed' }] };
for (const [how, rebuild] of [
  ['fails half-way', HALF_REBUILD_EVENTS],
  ['ends without "done"', { preset: 'no_terminal' }],
  ['is refused', { status: 503, body: { detail: 'Pipeline down' } }],
]) {
  for (const edit of Object.keys(EDITS)) {
    test(`another template within 1.5 s of an edit (${edit}), the rebuild ${how}: the edit shows, is stored, and the notice says the report was put back`, async () => {
      const { page, id } = await generated();
      const kept = await EDITS[edit](page);
      await script({ stream: 'full-regenerate-stream', ...rebuild });
      await pickTemplate(page, 'CT Chest plain');
      await runEnds(page);
      await page.clock.runFor(3000);
      await new Promise((r) => setTimeout(r, 200));
      const shown = (await state(page)).reportText;
      assert.ok(shown.includes(kept), shown);
      assert.equal(await stored(id), shown);
      // The waiting save went, with the text as it stood, before the rebuild was asked for.
      const entries = await log();
      const rebuiltAt = entries.findIndex((e) => e.path.endsWith('/full-regenerate-stream'));
      const putBefore = entries.slice(0, rebuiltAt).findLast((e) => e.method === 'PUT');
      assert.equal(JSON.parse(putBefore.body).restructure_report, shown);
      assert.match(await notice(page), /^Not updated: the back-end failed\. The report is back as it was before\./);
      await page.close();
    });
  }
}

const recording = (page) => page.evaluate(() => document.querySelector('.quor-rf-rec-dot') !== null);

test('words dictated into the report, then another template within 1.5 s whose rebuild fails half-way: the words show, are stored, and the notice says so', async () => {
  const { page, id } = await generated({ clock: false });
  speech.setDefault({ action: 'accept', steps: [] });
  await typeAfter(page, 'No midline shift.', '');
  await page.keyboard.press('Control+KeyR');
  await until(() => recording(page), { timeoutMs: 8000 });
  speech.whenVoiced({ type: 'final', text: 'Small calcified granuloma' });
  await until(async () => (await state(page)).reportText.includes('granuloma'), { timeoutMs: 8000 });
  await page.keyboard.press('Control+KeyR');
  await until(async () => !(await recording(page)));
  await script({ stream: 'full-regenerate-stream', ...HALF_REBUILD_EVENTS });
  await pickTemplate(page, 'CT Chest plain');
  await runEnds(page, { clock: false });
  await new Promise((r) => setTimeout(r, 2000)); // any later save would have gone by now
  const shown = (await state(page)).reportText;
  assert.match(shown, /No midline shift\. Small calcified granuloma/);
  assert.equal(await stored(id), shown);
  assert.match(await notice(page), /^Not updated/);
  await page.close();
});

test('another template that rebuilds: the edit went first, the new text is stored, the chip names the new template, no notice', async () => {
  const { page, id } = await generated();
  await EDITS.typed(page);
  await pickTemplate(page, 'CT Chest plain');
  await runEnds(page);
  const shown = (await state(page)).reportText;
  assert.ok(!shown.includes('Typed fix'), 'the report was rebuilt from the dictation');
  assert.equal(await stored(id), shown);
  assert.ok((await puts()).some((t) => t.includes('Typed fix')), 'the edit was stored before the rebuild');
  assert.match(await page.textContent('.quor-tpl-chip'), /CT Chest plain/);
  assert.equal(await notice(page), null);
  await page.close();
});

async function instruct(page, words) {
  await page.click('.quor-rt >> text=Dictation');
  await page.click('.quor-dict-edit');
  await page.keyboard.press('End');
  await page.keyboard.type(words);
  await page.click('.quor-rt >> text=Report');
}

test('a correction typed less than 1.5 s before "Update report" is stored first and kept on screen and in the store', async () => {
  const { page, id } = await generated();
  await instruct(page, '; add a 5 mm cyst in the left kidney');
  await typeAfter(page, 'No midline shift.', ' Correction');
  await page.click('text=Update report');
  await runEnds(page);
  const shown = (await state(page)).reportText;
  assert.ok(shown.includes('No midline shift. Correction'), shown);
  assert.ok(shown.includes('5 mm cyst in the left kidney'), shown);
  await page.clock.runFor(3000);
  assert.equal(await stored(id), shown);
  assert.equal(await notice(page), null);
  await page.close();
});

const HALF = [
  { event: 'change_analysis', data: { execution_path: 'surgical', affected_sections: ['OBSERVATIONS', 'IMPRESSION'] } },
  { event: 'section_complete', data: { section: 'OBSERVATIONS', content: 'A half-written line.' } },
];
for (const [how, surgical] of [
  ['fails after one section', { events: [...HALF, { event: 'error', message: 'Pipeline failed' }] }],
  ['ends after one section without "done"', { events: HALF }],
  ['fails at once', { preset: 'error' }],
]) {
  test(`"Update report" whose run ${how}: the report before it shows and is stored, and the notice says so`, async () => {
    const { page, id } = await generated();
    await instruct(page, '; add a 5 mm cyst in the left kidney');
    await typeAfter(page, 'No midline shift.', ' Correction');
    const before = (await state(page)).reportText;
    await script({ stream: 'surgical-regenerate-stream', ...surgical });
    await page.click('text=Update report');
    await runEnds(page);
    const shown = (await state(page)).reportText;
    assert.equal(shown, before);
    assert.ok(!(await page.textContent('.styled-report-content')).includes('half-written'));
    assert.equal(await stored(id), shown);
    assert.match(await notice(page), /^Not updated/);
    await page.close();
  });
}

test('an older version viewed, then Minimize and Copy on the pill: the latest text goes to the clipboard and shows when the panel opens again', async () => {
  const { page, id } = await generated();
  const first = (await state(page)).reportText;
  // The workspace saved it as a new version; the floater lists both.
  await fetch(`${env.backend}/api/v2/reports/${id}/versions`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
    body: JSON.stringify({ restructure_report: first }),
  });
  await page.evaluate((rid) => window.__quorelTest.loadVersions(rid), id);
  await page.waitForSelector('.quor-vt-btn >> text=v2');
  await typeAfter(page, 'No midline shift.', ' Latest only');
  await page.click('.quor-vt-btn >> text=v1');
  await page.waitForSelector('text=Viewing Version 1 (read-only)');
  await page.click('.report-dock .quor-control-pill >> text=Minimize');
  await page.clock.runFor(300);
  await until(async () => (await state(page)).mode === 'collapsed');
  await page.locator('.quor-pbtn >> text=Copy').click();
  await page.waitForSelector('text=Copied');
  const pasted = await page.evaluate(() => navigator.clipboard.readText());
  assert.ok(pasted.includes('No midline shift. Latest only'), pasted);
  await page.clock.runFor(1500);
  await until(async () => (await stored(id)).includes('Latest only'));
  await page.click('[aria-label="Maximize report"]');
  await until(async () => (await state(page)).mode === 'report');
  assert.equal(await page.locator('text=Viewing Version 1 (read-only)').count(), 0);
  assert.ok((await state(page)).reportText.includes('Latest only'));
  await page.close();
});

test('words dictated while an older version is viewed leave that version as it is and go to the Dictation tab', async () => {
  const { page, id } = await generated({ clock: false });
  await fetch(`${env.backend}/api/v2/reports/${id}/versions`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
    body: JSON.stringify({ restructure_report: (await state(page)).reportText }),
  });
  await page.evaluate((rid) => window.__quorelTest.loadVersions(rid), id);
  await page.click('.quor-vt-btn >> text=v1');
  await page.waitForSelector('text=Viewing Version 1 (read-only)');
  const viewed = (await state(page)).reportText;
  const putsBefore = (await puts()).length;
  speech.setDefault({ action: 'accept', steps: [] });
  await page.click('.styled-report-content >> text=No midline shift.');
  await page.keyboard.press('Control+KeyR');
  await until(() => recording(page), { timeoutMs: 8000 });
  speech.whenVoiced({ type: 'final', text: 'Small calcified granuloma' });
  await until(async () => (await state(page)).transcript.includes('granuloma'), { timeoutMs: 8000 });
  await page.keyboard.press('Control+KeyR');
  await until(async () => !(await recording(page)));
  assert.equal((await state(page)).reportText, viewed);
  assert.equal(await page.locator('.quor-rt.on').textContent(), 'Dictation');
  assert.match(await page.locator('.quor-dict-edit').textContent(), /Small calcified granuloma/);
  await new Promise((r) => setTimeout(r, 2000)); // any save would have gone by now
  assert.equal((await puts()).length, putsBefore);
  await page.close();
});

// Both ways a case ends with the report on screen: "Next case", and Alt+C making the next report.
const generations = async () => (await log()).filter((e) => e.path.endsWith('/generate-report-stream')).length;
const CASE_ENDS = {
  '"Next case"': { press: (page) => page.click('text=Next case'), ended: async (page) => (await state(page)).mode === 'collapsed' },
  'Alt+C': {
    press: (page) => page.evaluate(() => window.__fakeHost.hostEmit('floater-generate')),
    ended: async (page) => (await generations()) === 2,
  },
};
for (const [how, end] of Object.entries(CASE_ENDS)) {
  test(`${how} after a failed auto-save tries the save again; while it still fails it asks, a second press drops the edit`, async () => {
    const { page, id } = await generated();
    const storedBefore = await stored(id);
    await fault({ method: 'PUT', status: 503, body: { detail: 'down' }, times: 2 });
    await typeAfter(page, 'No midline shift.', ' Unsaved');
    await page.clock.runFor(1500);
    await until(async () => /^Not saved/.test((await notice(page)) ?? ''));
    await end.press(page);
    await until(async () => (await puts()).length >= 3);
    await until(async () => /^Not saved: your edits could not be stored/.test((await notice(page)) ?? ''));
    assert.equal((await state(page)).mode, 'report');
    assert.ok((await state(page)).reportText.includes('Unsaved'));
    assert.equal(await stored(id), storedBefore);
    assert.equal(await generations(), 1, 'no new report while the edit is unsaved');
    await end.press(page);
    await until(() => end.ended(page));
    assert.ok(!(await state(page)).reportText.includes('Unsaved'));
    await page.close();
  });
}

test('"Next case" after a failed auto-save stores the edit when the store is back, then starts the new case', async () => {
  const { page, id } = await generated();
  await fault({ method: 'PUT', status: 503, body: { detail: 'down' }, times: 1 });
  await typeAfter(page, 'No midline shift.', ' Retried');
  await page.clock.runFor(1500);
  await until(async () => /^Not saved/.test((await notice(page)) ?? ''));
  await page.click('text=Next case');
  await until(async () => (await state(page)).mode === 'collapsed');
  assert.ok((await stored(id)).includes('No midline shift. Retried'));
  await page.close();
});
