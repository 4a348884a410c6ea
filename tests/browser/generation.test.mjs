// The generation flow and the report panel in Chromium: the real floater with the fake host,
// the back-end stand-in's streams (scripted through its control endpoint), dictation through the
// speech stand-in and a fake microphone, the page clock for the 55 ms reveal, the 500 ms save and
// the 1.5 s auto-save. The page clock belongs to a browser context, so pages on a paused clock and
// pages in real time (dictation) each have their own browser.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { serveStatic, launchBrowser, installFakeHost, idTokenFor, until, pauseSoon } from './harness.mjs';
import { launchStandins } from '../../standin/launch.mjs';
import { seedUsers } from '../../standin/seed.mjs';
import { startSpeechStandin } from '../../standin/speech/server.mjs';
import { buildTestPageWith, fakeMicrophoneArgs, speechPageVars, toneWav } from './fixtures/dictation/harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const FIXTURES = join(here, 'fixtures', 'generation');
const fixtureA = JSON.parse(readFileSync(join(FIXTURES, 'fixtureA.json'), 'utf8'));
const STAGES = ['Extracting details', 'Reading dictation', 'Selecting template', 'Generating observations', 'Generating impression', 'Finalizing report', 'Almost done'];

let work, outDir, site, clocked, realTime, standins, speech, token;

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'quorel-generation-'));
  outDir = join(work, 'page');
  const wav = join(work, 'tone.wav');
  writeFileSync(wav, toneWav({ seconds: 30 }));
  speech = await startSpeechStandin({ port: 0 });
  [standins] = await Promise.all([
    launchStandins({ backendPort: 0, identityPort: 0, collectorPort: 0 }),
    buildTestPageWith(FIXTURES, outDir, speechPageVars(speech.url)),
  ]);
  const media = fakeMicrophoneArgs(wav);
  [site, clocked, realTime] = await Promise.all([serveStatic(outDir), launchBrowser(media), launchBrowser(media)]);
  const rad = seedUsers.find((u) => u.role === 'radiologist');
  token = await idTokenFor(standins.urls.identity, rad.email, rad.password);
});

after(async () => {
  await clocked?.close();
  await realTime?.close();
  await site?.close();
  await standins?.stop();
  await speech?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

const backendOrigin = () => new URL(standins.urls.backend).origin;
const basePath = () => new URL(standins.urls.backend).pathname;
const post = (path, body) =>
  fetch(backendOrigin() + path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) }).then((r) => r.json());
const script = (body) => post(`${basePath()}/api/test/streams/script`, body);
const backendLog = async () => (await (await fetch(`${backendOrigin()}/__control/log`)).json()).entries;

async function resetBackend() {
  await post('/__control/reset', {});
  await post(`${basePath()}/api/test/streams/clear`, {});
  // The validator answers with no findings.
  await post('/__control/fault', { method: 'POST', path: `${basePath()}/api/v3/validator/validate-report`, status: 200, body: { agent_outputs: [] }, times: 100 });
}

async function openPage({ clock = true, query = '' } = {}) {
  await resetBackend();
  speech.reset();
  const page = await (clock ? clocked : realTime).context.newPage();
  const logs = [];
  page.on('console', (m) => logs.push(m.text()));
  page.on('pageerror', (e) => console.error('[page error]', e.message));
  await installFakeHost(page);
  if (clock) await page.clock.install();
  await page.goto(`${site.url}?api=${encodeURIComponent(standins.urls.backend)}&token=${encodeURIComponent(token)}${query}`);
  await page.waitForFunction(() => window.__quorelTest !== undefined);
  // Page time stands still unless a test runs it on.
  if (clock) await pauseSoon(page, 1000);
  return { page, logs };
}

const state = (page) => page.evaluate(() => window.__quorelTest.state());
const panel = (page) => page.evaluate(() => window.__quorelTest.panel());
const timeline = (page) => page.evaluate(() => window.__quorelTest.timeline);
const commands = (page, cmd) => page.evaluate((c) => window.__fakeHost.state.commands.filter((x) => x.cmd === c), cmd);
const emitted = (page) => page.evaluate(() => window.__fakeHost.state.emitted.map((e) => e.event));
const streamEnded = (page, n = 1) => until(() => page.evaluate((k) => window.__fakeHost.state.raw.filter((r) => r.raw.end).length >= k, n));
const altC = (page) => page.evaluate(() => window.__fakeHost.hostEmit('floater-generate'));

async function generate(page, transcript, events) {
  if (events) await script({ stream: 'generate-report-stream', events });
  await page.evaluate((t) => window.__quorelTest.set({ transcript: t }), transcript);
  const before = (await page.evaluate(() => window.__fakeHost.state.raw.filter((r) => r.raw.end).length)) + 1;
  await altC(page);
  await streamEnded(page, before);
}

/** Runs the page clock on, then waits for the page's real network work to land. */
async function settle(page, ms, check) {
  await page.clock.runFor(ms);
  if (check) await until(check);
}

const normalisedFinal =
  'CT BRAIN PLAIN\n\nHISTORY:\nHeadache.\n\nOBSERVATIONS:\nVentricles are normal in size.\nNo midline shift.\nGrey-white differentiation is preserved.\nNo extra-axial collection.\n\nIMPRESSION:\nNo acute intracranial abnormality\n\nADVICE:\nClinical correlation.\nFollow-up if symptoms persist.';

test('fixture A: stages only forward, one line per 55 ms, the final text after the last line, validation, event, the save ≥ 500 ms after "done", then the versions', async () => {
  const { page } = await openPage();
  await generate(page, 'CT brain plain, headache. Ventricles normal.', fixtureA.events);
  await settle(page, 3000, async () => (await timeline(page)).some((e) => e.kind === 'versions'));
  const tl = await timeline(page);
  const log = await backendLog();
  const reportId = (await state(page)).currentReport.report_id;
  assert.ok(reportId > 0);

  const stages = tl.filter((e) => e.kind === 'stage').map((e) => STAGES.indexOf(e.value));
  assert.ok(stages.every((s) => s >= 0));
  assert.deepEqual(stages, [...stages].sort((a, b) => a - b), `label went back: ${stages}`);
  assert.equal(stages.at(-1), 6);

  const texts = tl.filter((e) => e.kind === 'text' && e.value !== '');
  assert.equal(texts[0].value, 'CT BRAIN PLAIN\n\nHISTORY:\nHeadache.');
  // Every revealed line, without the final text that follows the last one at once.
  const lineSteps = texts.slice(1, -1);
  assert.ok(lineSteps.length >= 8);
  assert.ok(lineSteps[0].value.endsWith('OBSERVATIONS:'), 'the heading comes first');
  for (let i = 1; i < lineSteps.length; i++) {
    assert.ok(lineSteps[i].t - lineSteps[i - 1].t >= 55, `steps ${i - 1}→${i} ${lineSteps[i].t - lineSteps[i - 1].t} ms apart`);
  }
  const finalAt = texts.findIndex((e) => e.value === normalisedFinal);
  assert.equal(finalAt, texts.length - 1, 'the final text is shown last');
  assert.ok(texts[finalAt - 1].value.includes('Clinical correlation.'), 'after the last revealed line');
  assert.ok(!texts.slice(0, finalAt).some((e) => e.value.includes('Follow-up')));

  const validate = log.find((e) => e.method === 'POST' && e.path.endsWith('/api/v3/validator/validate-report'));
  assert.deepEqual(JSON.parse(validate.body), { report_id: reportId });
  assert.ok((await emitted(page)).includes('report-generated'));

  const doneAt = tl.find((e) => e.kind === 'emit' && e.value === 'report-generated').t;
  const put = tl.find((e) => e.kind === 'put');
  assert.ok(put.t - doneAt >= 500, `PUT ${put.t - doneAt} ms after done`);
  assert.ok(put.t >= texts.at(-1).t);
  const putReq = log.find((e) => e.method === 'PUT');
  assert.equal(putReq.path, `${basePath()}/api/v2/reports/${reportId}`);
  assert.deepEqual(JSON.parse(putReq.body), { restructure_report: normalisedFinal });
  const versionsReq = log.findIndex((e) => e.method === 'GET' && e.path.endsWith(`/reports/${reportId}/versions`));
  assert.ok(versionsReq > log.indexOf(putReq), 'versions load after the save');

  // The panel: study chip, patient pill, IMPRESSION line with its full stop.
  assert.equal(await page.textContent('.quor-tc-name'), 'CT Brain Plain');
  assert.equal(await page.textContent('.quor-patient-pill'), '45Y/male');
  assert.ok((await page.textContent('.styled-report-content')).includes('No acute intracranial abnormality.'));

  const calls = (await page.evaluate(() => window.__quorelTest.analyticsCalls)).map((c) => c[0]);
  assert.deepEqual(calls, ['setUserId', 'transcriptReceived', 'reportGenerationStarted', 'templateAutoMatched', 'reportGenerationCompleted', 'reportSaved']);
  await page.close();
});

test('Alt+C with a blank transcript sends nothing and logs "[Generate] Blocked:"', async () => {
  const { page, logs } = await openPage({ clock: false });
  await page.evaluate(() => window.__quorelTest.set({ transcript: '   ' }));
  await altC(page);
  await until(() => logs.some((l) => l.startsWith('[Generate] Blocked:')));
  assert.equal((await commands(page, 'stream_sse_request')).length, 0);
  assert.equal((await state(page)).mode, 'collapsed');
  await page.close();
});

test('"done" without a report id emits "report-generated" and saves nothing', async () => {
  const { page } = await openPage();
  await generate(page, 'CT brain', [
    { event: 'report_shell', data: { prose: 'CT BRAIN\n\nHISTORY:\nNone.' } },
    { event: 'done', data: {} },
  ]);
  await settle(page, 2000);
  await new Promise((r) => setTimeout(r, 200));
  assert.ok((await emitted(page)).includes('report-generated'));
  const log = await backendLog();
  assert.equal(log.filter((e) => e.method === 'PUT' || (e.method === 'POST' && e.path.includes('validate-report'))).length, 0);
  await page.close();
});

const fiveTemplates = {
  event: 'interrupt',
  data: {
    report_id: '$REPORT_ID',
    interrupt_data: {
      type: 'template_selection_input',
      filtered_templates: [1, 2, 3, 4, 5].map((id) => ({ id, name: `Template ${id}` })),
      study_name: 'CT Brain Plain',
      message: '',
      selector_confidence: 0.9,
      selector_reasoning: 'close',
    },
  },
};

test('template interrupt: 90/77/64/51/50 % MATCH; "Generate Template" resumes with -1, "Skip and Open Blank" with 0', async () => {
  const { page } = await openPage({ clock: false });
  for (const [button, id] of [['Generate Template', -1], ['Skip and Open Blank', 0]]) {
    await post('/__control/reset', {});
    await post('/__control/fault', { method: 'POST', path: `${basePath()}/api/v3/validator/validate-report`, status: 200, body: { agent_outputs: [] }, times: 100 });
    await generate(page, 'CT brain with headache', [{ event: 'report_id', data: { report_id: '$REPORT_ID' } }, fiveTemplates]);
    await page.waitForSelector('.interrupt-overlay .template-selection-card');
    assert.deepEqual(await page.$$eval('.template-suggestion-match', (els) => els.map((e) => e.textContent)), ['90% MATCH', '77% MATCH', '64% MATCH', '51% MATCH', '50% MATCH']);
    assert.equal(await page.textContent('.template-selection-subtitle'), 'No exact match found in your library for this study type (CT Brain Plain).');
    const reportId = (await state(page)).pendingInterrupt.reportId;
    await page.click(`text=${button}`);
    await until(async () => (await backendLog()).some((e) => e.method === 'POST' && e.path.endsWith('/resume-template-selection-stream')));
    const resume = (await backendLog()).find((e) => e.method === 'POST' && e.path.endsWith('/resume-template-selection-stream'));
    assert.deepEqual(JSON.parse(resume.body), { report_id: reportId, selected_template_id: id });
    await until(async () => !(await state(page)).generating && (await state(page)).reportText !== '');
    const s = await state(page);
    assert.equal(s.pendingInterrupt, null);
    assert.equal(s.mode, 'report');
    // A resume leaves the stored text alone (this page runs in real time: a delayed save would show).
    await until(async () => (await backendLog()).some((e) => e.path.endsWith('/versions')));
    await new Promise((r) => setTimeout(r, 1200));
    assert.equal((await backendLog()).filter((e) => e.method === 'PUT').length, 0);
    await page.evaluate(() => window.__quorelTest.set({ mode: 'collapsed', currentReport: null, reportText: '' }));
  }
  const calls = (await page.evaluate(() => window.__quorelTest.analyticsCalls)).filter((c) => c[0] === 'templateManuallySelected');
  assert.deepEqual(calls.map((c) => [c[3], c[5]]), [[-1, 'ai_generate'], [0, 'skip']]);
  await page.close();
});

test('missing details: "Patient is . Study: . <transcript>" from empty answers; an interrupt during the resume shows its panel; Cancel goes back to the bubble', async () => {
  const { page } = await openPage({ clock: false });
  await generate(page, 'brain scan', [
    { event: 'report_id', data: { report_id: '$REPORT_ID' } },
    { event: 'interrupt', data: { report_id: '$REPORT_ID', interrupt_data: { type: 'age_gender_study_input', missing_fields: ['study_name', 'gender'], current_transcript: 'brain scan' } } },
  ]);
  await page.waitForSelector('text=Missing Patient Details');
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('placeholder')), 'e.g. CT Brain Plain');
  await script({ stream: 'resume-age-gender-study-stream', events: [fiveTemplates] });
  await page.click('text=Proceed to Report');
  await until(async () => (await backendLog()).some((e) => e.method === 'POST' && e.path.endsWith('/resume-age-gender-study-stream')));
  const resume = (await backendLog()).find((e) => e.method === 'POST' && e.path.endsWith('/resume-age-gender-study-stream'));
  const reportId = JSON.parse(resume.body).report_id;
  assert.deepEqual(JSON.parse(resume.body), { report_id: reportId, updated_transcript: 'Patient is . Study: . brain scan' });
  assert.equal((await state(page)).transcript, 'Patient is . Study: . brain scan');

  await page.waitForSelector('.template-selection-card');
  await page.click('text=Cancel');
  await until(async () => (await state(page)).mode === 'expanded');
  const s = await state(page);
  assert.equal(s.pendingInterrupt, null);
  assert.equal(s.currentReport, null);
  assert.equal(s.generating, false);
  assert.deepEqual((await commands(page, 'set_floater_report_mode')).at(-1).args, { enabled: false });
  const calls = (await page.evaluate(() => window.__quorelTest.analyticsCalls)).filter((c) => c[0].startsWith('interrupt'));
  assert.deepEqual(calls.map((c) => [c[0], c[2]]), [
    ['interruptShown', 'age_gender_study'],
    ['interruptShown', 'template_selection'],
    ['interruptCancelled', 'template_selection_input'],
  ]);
  await page.close();
});

// ---- the report panel ---------------------------------------------------------------------

const puts = async () => (await backendLog()).filter((e) => e.method === 'PUT').map((e) => ({ path: e.path, text: JSON.parse(e.body).restructure_report }));

/** A finished fixture-A report in the panel, its own save already done. */
async function generatedReport({ clock = true } = {}) {
  const opened = await openPage({ clock });
  await generate(opened.page, 'CT brain plain, headache.', fixtureA.events);
  if (clock) await settle(opened.page, 3000, async () => (await timeline(opened.page)).some((e) => e.kind === 'versions'));
  else await until(async () => (await timeline(opened.page)).some((e) => e.kind === 'versions'));
  await until(async () => (await panel(opened.page)).versions.length === 1 && !(await panel(opened.page)).validating);
  const reportId = (await state(opened.page)).currentReport.report_id;
  return { ...opened, reportId };
}

/** Types at the end of the line holding `lineText`, through the real editor. */
async function typeAfter(page, lineText, typed) {
  await page.click(`.styled-report-content >> text=${lineText}`);
  await page.keyboard.press('End');
  await page.keyboard.type(typed);
}

test('render rules: an all-caps first line is a header, IMPRESSION full stop inside "**", duplicate rows collapse, report text never becomes live HTML', async () => {
  const { page } = await openPage({ clock: false });
  const text = [
    'CT BRAIN PLAIN',
    'FINDINGS:',
    'Site | Finding',
    'Liver | cyst',
    'LIVER | Cyst',
    '<img src=x onerror="window.__pwned=1">',
    'IMPRESSION:',
    'No acute **bleed**',
  ].join('\n');
  await page.evaluate((t) => window.__quorelTest.set({ mode: 'report', currentReport: { report_id: 0 }, reportText: t }), text);
  await page.waitForSelector('.styled-report-content .report-section-header');
  const view = await page.evaluate(() => {
    const root = document.querySelector('.styled-report-content');
    return {
      first: root.firstElementChild.className,
      titles: root.querySelectorAll('.report-title-line').length,
      rows: root.querySelectorAll('.report-table tbody tr').length,
      imgs: root.querySelectorAll('img').length,
      pwned: window.__pwned ?? null,
      strong: [...root.querySelectorAll('strong')].map((s) => s.textContent),
    };
  });
  assert.equal(view.first, 'report-section-header');
  assert.equal(view.titles, 0);
  assert.equal(view.rows, 1);
  assert.equal(view.imgs, 0);
  assert.equal(view.pwned, null);
  assert.ok(view.strong.includes('bleed.'));
  await page.close();
});

test('auto-save: 1.5 s after the last typed edit, with the typed text; undo after the 500 ms snapshot; never for report id 0 or an old version', async () => {
  const { page, reportId } = await generatedReport();
  const already = (await puts()).length;
  await typeAfter(page, 'No midline shift.', ' Typed');
  await page.clock.runFor(1499);
  assert.equal((await puts()).length, already, 'not before 1.5 s');
  await settle(page, 1, async () => (await puts()).length === already + 1);
  const saved = (await puts()).at(-1);
  assert.equal(saved.path, `${basePath()}/api/v2/reports/${reportId}`);
  assert.ok(saved.text.includes('No midline shift. Typed'));
  assert.equal(saved.text, (await state(page)).reportText);

  // Undo brings back the text from before the edit once the snapshot has settled.
  await page.keyboard.press('Control+z');
  assert.equal((await state(page)).reportText, normalisedFinal);
  await page.keyboard.press('Control+Shift+Z');
  assert.ok((await state(page)).reportText.includes('Typed'));

  // An older version is read-only and never saved.
  await page.evaluate(
    ([id]) => {
      window.__quorelTest.panelSet({
        versions: [
          { version_id: 900, version_number: 1, created_at: '', content: 'OLD\n\nFINDINGS:\nOld text.' },
          { version_id: 901, version_number: 2, created_at: '', content: window.__quorelTest.state().reportText },
        ],
      });
    },
    [reportId],
  );
  await page.click('.quor-vt-btn >> text=v1');
  await page.waitForSelector('text=Viewing Version 1 (read-only)');
  assert.equal(await page.getAttribute('.styled-report-content', 'contenteditable'), 'false');
  const before = (await puts()).length;
  await page.click('.styled-report-content >> text=Old text.');
  await page.keyboard.type('zzz');
  await page.clock.runFor(2000);
  assert.equal((await puts()).length, before);
  assert.equal((await state(page)).reportText, 'OLD\n\nFINDINGS:\nOld text.');
  await page.click('text=Back to latest');
  assert.ok((await state(page)).reportText.includes('Typed'));

  // Report id 0: edits are never sent.
  await page.evaluate(() => window.__quorelTest.set({ currentReport: { report_id: 0 } }));
  await typeAfter(page, 'No midline shift.', ' Zero');
  await page.clock.runFor(3000);
  assert.equal((await puts()).length, before);
  await page.close();
});

test('a pending auto-save is flushed with its own report id and text before Generate, Next case and a version change', async () => {
  const { page, reportId } = await generatedReport();

  // Generate: the edit reaches the old report before the new stream is asked for.
  await typeAfter(page, 'No midline shift.', ' BeforeGenerate');
  await generate(page, 'second case', fixtureA.events);
  let log = await backendLog();
  const flushed = log.findIndex((e) => e.method === 'PUT' && e.path.endsWith(`/reports/${reportId}`) && e.body.includes('BeforeGenerate'));
  const second = log.findLastIndex((e) => e.method === 'POST' && e.path.endsWith('/generate-report-stream'));
  assert.ok(flushed >= 0 && flushed < second, 'flushed before the second generation');
  await settle(page, 3000, async () => (await panel(page)).versions.length === 1);
  const secondId = (await state(page)).currentReport.report_id;
  assert.notEqual(secondId, reportId);
  assert.ok(!(await puts()).some((p) => p.path.endsWith(`/reports/${secondId}`) && p.text.includes('BeforeGenerate')), 'never redirected to the new report');

  // A version change.
  await page.evaluate(() =>
    window.__quorelTest.panelSet({
      versions: [
        { version_id: 800, version_number: 1, created_at: '', content: 'V1' },
        { version_id: 801, version_number: 2, created_at: '', content: window.__quorelTest.state().reportText },
      ],
    }),
  );
  await typeAfter(page, 'No midline shift.', ' BeforeVersion');
  await page.click('.quor-vt-btn >> text=v1');
  await until(async () => (await puts()).some((p) => p.path.endsWith(`/reports/${secondId}`) && p.text.includes('BeforeVersion')));

  // Next case.
  await page.click('text=Back to latest');
  await typeAfter(page, 'No midline shift.', ' BeforeNext');
  await page.click('text=Next case');
  await until(async () => (await puts()).some((p) => p.path.endsWith(`/reports/${secondId}`) && p.text.includes('BeforeNext')));
  // The panel closes once the save's answer is back, which on a loaded machine is a little after the stand-in logs it.
  await until(async () => (await state(page)).mode === 'collapsed');
  await page.close();
});


// ---- what gets stored is what the panel shows ----------------------------------------------

const pillButtons = (page) => page.$$eval('.report-dock .quor-control-pill button', (els) => els.map((e) => e.textContent.trim()));
const generateRequests = async () => (await backendLog()).filter((e) => e.method === 'POST' && e.path.endsWith('/generate-report-stream'));

test('Alt+C sends the stream request while the window is still going to report mode; nothing of the report shows before the panel', async () => {
  const { page } = await openPage();
  await script({ stream: 'generate-report-stream', events: fixtureA.events });
  // The host takes its time over the report-mode window.
  await page.evaluate(() => window.__fakeHost.setScript({ set_floater_report_mode: () => new Promise((r) => (window.__reportModeDone = r)) }));
  await page.evaluate(() => window.__quorelTest.set({ transcript: 'CT brain plain, headache.' }));
  await altC(page);
  await until(async () => (await generateRequests()).length === 1 && (await page.evaluate(() => window.__reportModeDone !== undefined)));
  await streamEnded(page);
  const waiting = await state(page);
  assert.notEqual(waiting.mode, 'report');
  assert.equal(waiting.reportText, '', 'the stream waits for the panel');

  await page.evaluate(() => window.__reportModeDone(null));
  await settle(page, 3000, async () => (await state(page)).reportText === normalisedFinal);
  const tl = await timeline(page);
  const inReport = tl.findIndex((e) => e.kind === 'mode' && e.value === 'report');
  const firstText = tl.findIndex((e) => e.kind === 'text' && e.value !== '');
  assert.ok(inReport >= 0 && inReport < firstText, 'the panel first, then the report');
  assert.equal(tl[firstText].value, 'CT BRAIN PLAIN\n\nHISTORY:\nHeadache.');
  await page.close();
});

test('while the report is still being revealed: no Copy or New case, typing waits, a second Alt+C is ignored; the stored text is the shown text', async () => {
  const { page } = await openPage();
  await generate(page, 'CT brain plain, headache.', fixtureA.events);
  // The stream has ended; the reveal stands at its first lines on the paused clock.
  assert.ok((await state(page)).reportText !== normalisedFinal, 'still revealing');
  assert.equal((await state(page)).generating, true);
  assert.deepEqual(await pillButtons(page), [], 'no Copy, Minimize or New case while lines come');
  assert.equal(await page.getAttribute('.styled-report-content', 'contenteditable'), 'false');
  await page.click('.styled-report-content', { force: true });
  await page.keyboard.type(' typed during the reveal');
  await altC(page);
  await page.clock.runFor(174);
  await altC(page);
  await settle(page, 5000, async () => (await puts()).length >= 1 && !(await state(page)).generating);
  await page.clock.runFor(3000);
  await new Promise((r) => setTimeout(r, 300));
  assert.equal((await generateRequests()).length, 1, 'one report, not two');
  const shown = (await state(page)).reportText;
  assert.equal(shown, normalisedFinal);
  assert.deepEqual((await puts()).map((p) => p.text), [shown], 'stored once, whole, as shown');
  assert.deepEqual(await pillButtons(page), ['Minimize', 'Copy', 'New case']);
  await page.close();
});

test('undo and redo are saved with the text they produce, also within 1.5 s of the edit; an undo back to the stored text sends nothing', async () => {
  const { page, reportId } = await generatedReport();
  const already = (await puts()).length;
  await typeAfter(page, 'No midline shift.', ' Typed');
  await page.clock.runFor(600); // the undo snapshot settles
  await page.keyboard.press('Control+z');
  await page.clock.runFor(1500);
  // The edit never reached the store, so the text it went back to is stored already.
  await new Promise((r) => setTimeout(r, 300));
  assert.equal((await puts()).length, already);
  assert.equal((await state(page)).reportText, normalisedFinal);
  await page.keyboard.press('Control+Shift+Z');
  await page.clock.runFor(1500);
  await until(async () => (await puts()).length === already + 1);
  assert.equal((await puts()).at(-1).path, `${basePath()}/api/v2/reports/${reportId}`);
  assert.ok((await puts()).at(-1).text.includes('No midline shift. Typed'));
  assert.equal((await puts()).at(-1).text, (await state(page)).reportText);
  await page.keyboard.press('Control+z');
  await page.clock.runFor(1500);
  await until(async () => (await puts()).length === already + 2);
  assert.equal((await puts()).at(-1).text, normalisedFinal);
  await page.close();
});

test('Alt+C while the template panel is open ends that interrupt: its panel goes and it can no longer resume into the new report', async () => {
  const { page } = await openPage({ clock: false });
  await generate(page, 'CT brain with headache', [{ event: 'report_id', data: { report_id: '$REPORT_ID' } }, fiveTemplates]);
  await page.waitForSelector('.interrupt-overlay .template-selection-card');
  const first = (await state(page)).pendingInterrupt.reportId;
  await altC(page);
  await until(async () => (await generateRequests()).length === 2);
  await until(async () => (await state(page)).currentReport?.report_id > first);
  assert.equal(await page.locator('.interrupt-overlay').count(), 0, 'the old panel is gone');
  assert.equal((await state(page)).pendingInterrupt, null);
  await until(async () => !(await state(page)).generating, { timeoutMs: 8000 });
  const second = (await state(page)).currentReport.report_id;
  assert.ok(!(await backendLog()).some((e) => e.path.endsWith('/resume-template-selection-stream')));
  assert.deepEqual((await puts()).map((p) => p.path), [`${basePath()}/api/v2/reports/${second}`]);
  assert.equal((await puts())[0].text, (await state(page)).reportText);
  const cancelled = (await page.evaluate(() => window.__quorelTest.analyticsCalls)).filter((c) => c[0] === 'interruptCancelled');
  assert.deepEqual(cancelled.map((c) => c.slice(1)), [[first, 'template_selection_input']]);
  await page.close();
});

test('a stream that fails half-way keeps its text and says it is incomplete; a failed save says it is not saved', async () => {
  const { page } = await openPage();
  await generate(page, 'CT brain', [
    { event: 'report_id', data: { report_id: '$REPORT_ID' } },
    { event: 'report_shell', data: { prose: 'CT BRAIN\n\nHISTORY:\nHeadache.' } },
    { event: 'observation_line', data: { content: 'No midline shift.' } },
    { event: 'error', message: 'Pipeline failed' },
  ]);
  await settle(page, 1000, async () => !(await state(page)).generating);
  assert.ok((await state(page)).reportText.includes('No midline shift.'), 'the text stays');
  assert.match(await page.textContent('.report-mode-body [role="alert"]'), /^Report incomplete/);

  const { page: p2 } = await openPage();
  await post('/__control/fault', { method: 'PUT', status: 500, body: { detail: 'disk full' }, times: 10 });
  await generate(p2, 'CT brain plain, headache.', fixtureA.events);
  await settle(p2, 3000, async () => !(await state(p2)).generating);
  assert.equal((await state(p2)).reportText, normalisedFinal);
  assert.match(await p2.textContent('.report-mode-body [role="alert"]'), /^Not saved/);

  // A resume that breaks off after its text came says so too.
  const { page: p3 } = await openPage();
  await generate(p3, 'CT brain with headache', [{ event: 'report_id', data: { report_id: '$REPORT_ID' } }, fiveTemplates]);
  await p3.waitForSelector('.interrupt-overlay .template-selection-card');
  await script({
    stream: 'resume-template-selection-stream',
    events: [{ event: 'node_complete', node: 'format_and_store', data: { restructure_report: 'CT BRAIN\n\nFINDINGS:\nNo bleed.' } }, { event: 'error', message: 'lost' }],
  });
  await p3.click('text=Skip and Open Blank');
  await until(async () => !(await state(p3)).generating && (await state(p3)).reportText !== '');
  assert.match(await p3.textContent('.report-mode-body [role="alert"]'), /^Report incomplete/);
  await page.close();
  await p2.close();
  await p3.close();
});

test('a generation that ends before any text says the report was not generated, keeps the dictation, and Alt+C generates again', async () => {
  const cases = [
    ['cut off after the pipeline started', { events: [{ event: 'report_id', data: { report_id: '$REPORT_ID' } }, { event: 'node_complete', node: 'routing', data: {} }] }, /^Report not generated: the back-end ended before any text arrived\. Your dictation is kept; press Generate again\.$/],
    ['an "error" event first', { events: [{ event: 'report_id', data: { report_id: '$REPORT_ID' } }, { event: 'error', message: 'Pipeline failed' }] }, /^Report not generated: the back-end ended/],
    ['the request refused', { status: 503, body: { detail: 'busy' } }, /^Report not generated: the request to the back-end failed/],
  ];
  for (const [what, answer, notice] of cases) {
    const { page } = await openPage();
    const dictated = 'CT brain plain, headache. Small old infarct.';
    await script({ stream: 'generate-report-stream', ...answer });
    await page.evaluate((t) => window.__quorelTest.set({ transcript: t }), dictated);
    await altC(page);
    await until(async () => (await generateRequests()).length === 1);
    await settle(page, 1000, async () => !(await state(page)).generating);
    assert.match(await page.textContent('.report-mode-body [role="alert"]'), notice, what);
    assert.equal((await state(page)).currentReport, null, `${what}: no report to regenerate`);
    await page.click('.quor-rt >> text=Dictation');
    assert.equal(await page.locator('.quor-dict-edit').innerText(), dictated, what);
    // The kept dictation makes the next report.
    await generate(page, dictated, fixtureA.events);
    await settle(page, 3000, async () => !(await state(page)).generating);
    const sent = (await generateRequests()).map((e) => JSON.parse(e.body).transcript_text);
    assert.deepEqual(sent, [dictated, dictated], what);
    assert.equal((await state(page)).reportText, normalisedFinal, what);
    assert.equal(await page.locator('.report-mode-body [role="alert"]').count(), 0, what);
    await page.close();
  }
});

test('Copy shows "Copy failed", never "Copied", when the clipboard refuses both forms', async () => {
  const { page } = await generatedReport();
  await page.evaluate(() => {
    const refuse = () => Promise.reject(new DOMException('Document is not focused.', 'NotAllowedError'));
    Object.defineProperty(navigator, 'clipboard', { value: { write: refuse, writeText: refuse }, configurable: true });
  });
  await page.click('.report-dock .quor-control-pill >> text=Copy');
  await page.waitForSelector('.report-dock .quor-control-pill >> text=Copy failed');
  assert.equal(await page.locator('.report-dock .quor-control-pill >> text=Copied').count(), 0);
  await page.close();
});

test('an interrupt panel stays in report mode: Escape, the host collapsing the window and its minimise leave it up', async () => {
  const { page } = await openPage({ clock: false });
  await generate(page, 'CT brain with headache', [{ event: 'report_id', data: { report_id: '$REPORT_ID' } }, fiveTemplates]);
  await page.waitForSelector('.interrupt-overlay .template-selection-card');
  const before = (await commands(page, 'set_floater_report_mode')).length;
  await page.keyboard.press('Escape');
  await page.evaluate(() => window.__fakeHost.hostEmit('floater-minimize-report-mode'));
  await page.evaluate(() => window.__fakeHost.hostEmit('floater-set-collapsed'));
  await new Promise((r) => setTimeout(r, 400));
  const s = await state(page);
  assert.equal(s.mode, 'report');
  assert.notEqual(s.pendingInterrupt, null);
  assert.deepEqual((await commands(page, 'toggle_floater')).map((c) => c.args), [], 'never shrunk to the pill');
  assert.deepEqual((await commands(page, 'set_floater_report_mode')).slice(before).map((c) => c.args), [{ enabled: true }], 'the host toggle is undone');
  assert.equal(await page.locator('.interrupt-overlay .template-selection-card').count(), 1);
  await page.close();
});

test('Ctrl+Z in the Dictation tab leaves the report text alone', async () => {
  const { page } = await generatedReport();
  await typeAfter(page, 'No midline shift.', ' Typed');
  await page.clock.runFor(600);
  const edited = (await state(page)).reportText;
  await page.click('.quor-rt >> text=Dictation');
  await page.click('.quor-dict-edit');
  await page.keyboard.press('Control+z');
  assert.equal((await state(page)).reportText, edited);
  await page.close();
});

test('a late validation answer for the previous report is dropped; "Next case" waits visibly while validation runs', async () => {
  const { page } = await openPage();
  await post('/__control/reset', {});
  const validatePath = `${basePath()}/api/v3/validator/validate-report`;
  await post('/__control/fault', { method: 'POST', path: validatePath, status: 200, delayMs: 5000, body: { agent_outputs: [{ agent_name: 'old-report', results: [] }] }, times: 1 });
  await post('/__control/fault', { method: 'POST', path: validatePath, status: 200, body: { agent_outputs: [] }, times: 100 });
  await generate(page, 'CT brain plain, headache.', fixtureA.events);
  await settle(page, 3000, async () => !(await state(page)).generating);
  assert.equal((await panel(page)).validating, true);
  assert.equal(await page.isDisabled('text=Next case'), true);
  assert.equal(await page.textContent('.quor-rf-validating'), 'Validating…');
  // The radiologist moves on (New case is not held by validation) and generates the next report.
  await page.click('.report-dock .quor-control-pill >> text=New case');
  await generate(page, 'CT brain plain, second patient.', fixtureA.events);
  await settle(page, 3000, async () => !(await state(page)).generating && !(await panel(page)).validating);
  // Past the first report's late answer (held 5 s by the stand-in, long enough for a loaded
  // machine to still be validating when the first checks above run).
  await new Promise((r) => setTimeout(r, 5000));
  assert.deepEqual((await panel(page)).validationResults, []);
  assert.equal(await page.locator('.quor-rf-validating').count(), 0);
  await page.close();
});

test('the patient pill shows no "*" for an unknown gender; with a report, new dictation offers "Update report" and the bubble "Regenerate report"', async () => {
  const { page } = await openPage({ clock: false });
  await generate(page, 'brain scan', [
    { event: 'report_id', data: { report_id: '$REPORT_ID' } },
    { event: 'interrupt', data: { report_id: '$REPORT_ID', interrupt_data: { type: 'age_gender_study_input', missing_fields: ['gender'], current_transcript: 'brain scan' } } },
  ]);
  await page.waitForSelector('text=Missing Patient Details');
  await script({
    stream: 'resume-age-gender-study-stream',
    events: [
      { event: 'node_complete', node: 'extractor', data: { patient_metadata: { age: 0, gender: '*' }, template: { mod_study_name: 'CT Brain Plain' } } },
      { event: 'node_complete', node: 'format_and_store', data: { restructure_report: 'CT BRAIN PLAIN\n\nFINDINGS:\nNormal.' } },
      { event: 'done', data: { report_id: '$REPORT_ID' } },
    ],
  });
  await page.fill('input[placeholder="e.g. CT Brain Plain"]', 'CT Brain Plain');
  await page.click('text=Proceed to Report');
  await until(async () => !(await state(page)).generating && (await state(page)).reportText !== '');
  assert.equal(await page.locator('.quor-patient-pill').count(), 0);
  // Dictation beyond what the report was made from offers "Update report".
  await page.click('.quor-rt >> text=Dictation');
  assert.equal(await page.locator('text=Update report').count(), 0);
  await page.click('.quor-dict-edit');
  await page.keyboard.type(' and more');
  assert.equal(await page.locator('text=Update report').count(), 1);
  await page.keyboard.press('Escape');
  await until(async () => (await state(page)).mode === 'collapsed');
  await page.evaluate(() => window.__fakeHost.hostEmit('floater-set-expanded'));
  await until(async () => (await state(page)).mode === 'expanded');
  assert.equal(await page.isDisabled('button[title="Regenerate report"]'), false);
  // The bubble's button regenerates the report from the new words, back in report mode.
  await page.click('button[title="Regenerate report"]');
  const surgical = await until(async () => (await backendLog()).find((e) => e.method === 'POST' && e.path.endsWith('/surgical-regenerate-stream')));
  const sent = JSON.parse(surgical.body);
  assert.match(sent.user_input, /and more/);
  assert.equal(sent.report_id, (await state(page)).currentReport.report_id);
  await until(async () => (await state(page)).mode === 'report');
  await page.close();
});

// ---- dictation through the speech stand-in (real time) -------------------------------------

const recording = (page) =>
  page.evaluate(() => document.querySelector('.quor-rf-rec-dot') !== null || document.querySelector('[data-recording]')?.getAttribute('data-recording') === 'true');
const interim = (page) => page.evaluate(() => document.querySelector('.quor-interim')?.textContent ?? '');

/** Sessions say only what a test makes them say, on the next audio they hear. */
function quietSpeech() {
  speech.setDefault({ action: 'accept', steps: [] });
}

async function openBubble(page) {
  await page.click('.collapsed-pill');
  await until(async () => (await state(page)).mode === 'expanded');
}

test('Alt+C while still speaking stops dictation first: the last final and the words still interim reach the report; an impression restating the finding keeps it', async () => {
  const { page } = await openPage({ clock: false });
  speech.script({ steps: [{ afterFrames: 3, final: 'CT brain plain.' }, { afterFrames: 6, partial: 'small old infarct in the left frontal lobe' }] });
  await openBubble(page);
  await page.keyboard.press('Control+KeyR');
  await until(async () => (await interim(page)).includes('infarct'), { timeoutMs: 10000 });
  assert.equal(await recording(page), true);
  await altC(page); // no pause first
  await until(async () => (await generateRequests()).length === 1, { timeoutMs: 8000 });
  const sent = JSON.parse((await generateRequests())[0].body).transcript_text;
  assert.match(sent, /^CT brain plain\.? small old infarct in the left frontal lobe$/i);
  await until(async () => !(await state(page)).generating && (await puts()).length === 1, { timeoutMs: 10000 });
  const shown = (await state(page)).reportText;
  assert.match(shown, /IMPRESSION:\nSmall old infarct in the left frontal lobe\./);
  assert.match(shown, /OBSERVATIONS:\nSmall old infarct in the left frontal lobe\./);
  assert.equal((await puts())[0].text, shown);
  assert.equal(await recording(page), false);
  await page.close();
});

test('"New case" and "Next case" start with an empty transcript: nothing of the last dictation comes back, Alt+C makes nothing', async () => {
  for (const button of ['New case', 'Next case']) {
    // As in the app, the floater pre-warms a session once the user has dictated.
    const { page, logs } = await openPage({ clock: false, query: '&prewarm=1' });
    quietSpeech();
    await openBubble(page);
    await page.keyboard.press('Control+KeyR');
    await until(() => recording(page), { timeoutMs: 8000 });
    speech.whenVoiced({ type: 'final', text: 'CT brain plain. Previous patient words.' });
    await until(async () => (await state(page)).transcript.includes('Previous patient'), { timeoutMs: 8000 });
    await altC(page);
    await until(async () => !(await state(page)).generating && (await puts()).length === 1, { timeoutMs: 10000 });
    await until(async () => !(await panel(page))?.validating);
    // More dictation for this patient: the session holds all of it.
    await page.click('text=Dictate more');
    await until(() => recording(page), { timeoutMs: 8000 });
    speech.whenVoiced({ type: 'final', text: 'More words for this patient.' });
    await until(async () => (await state(page)).transcript.includes('More words'), { timeoutMs: 8000 });
    // "New case" is offered while dictating; "Next case" waits for a pause.
    if (button === 'Next case') {
      await page.click('text=Recording…');
      await until(async () => !(await recording(page)));
    }
    await page.click(button === 'New case' ? '.report-dock .quor-control-pill >> text=New case' : '.quor-report-foot >> text=Next case');
    await until(async () => (await state(page)).mode === 'collapsed');
    // The pre-warmed session that opens now hears the room; nobody dictated what it says.
    await until(() => speech.log.length >= 3, { timeoutMs: 8000 });
    speech.sendAll({ type: 'final', text: 'CT brain plain. Previous patient words. Words nobody dictated.' });
    await new Promise((r) => setTimeout(r, 800));
    assert.equal((await state(page)).transcript, '', `after ${button}`);
    await altC(page);
    await until(() => logs.some((l) => l.startsWith('[Generate] Blocked:')));
    assert.equal((await generateRequests()).length, 1, `no report from the last patient's words after ${button}`);
    // The next dictation starts from nothing.
    await openBubble(page);
    assert.equal(await page.isDisabled('button[title="Generate report"]'), true);
    await page.keyboard.press('Control+KeyR');
    await until(() => recording(page), { timeoutMs: 8000 });
    speech.whenVoiced({ type: 'final', text: 'Next patient words.' });
    await until(async () => (await state(page)).transcript !== '', { timeoutMs: 8000 });
    await new Promise((r) => setTimeout(r, 300));
    assert.equal((await state(page)).transcript, 'Next patient words.', `after ${button}`);
    await page.close();
  }
});

test('dictation into the report lands at the caret and the caret stays after it; it is auto-saved and undone like typing; "Dictate more" writes into the Dictation tab', async () => {
  const { page, reportId } = await generatedReport({ clock: false });
  quietSpeech();
  const already = (await puts()).length;
  await typeAfter(page, 'No midline shift.', '');
  await page.keyboard.press('Control+KeyR');
  await until(() => recording(page), { timeoutMs: 8000 });
  speech.whenVoiced({ type: 'final', text: 'Small calcified granuloma' });
  await until(async () => (await state(page)).reportText.includes('granuloma'), { timeoutMs: 8000 });
  await page.keyboard.press('Control+KeyR');
  await until(async () => !(await recording(page)));
  await page.keyboard.type('X');
  const shown = (await state(page)).reportText;
  assert.match(shown, /No midline shift\. Small calcified granuloma\.?X\n/, 'typing goes on after the dictated words');
  await until(async () => (await puts()).length === already + 1, { timeoutMs: 4000 });
  assert.deepEqual((await puts()).at(-1), { path: `${basePath()}/api/v2/reports/${reportId}`, text: shown });
  await new Promise((r) => setTimeout(r, 600));
  // The dictated words are one undo step like a typed run. The "X" joins that step when it came
  // within the 500 ms a step settles in; on a loaded machine the stop can take longer, and then
  // the first undo takes the "X" alone.
  await page.keyboard.press('Control+z');
  if ((await state(page)).reportText !== normalisedFinal) {
    const first = (await state(page)).reportText;
    assert.ok(first.includes('Small calcified granuloma') && !first.includes('X\n'), `the first undo takes the typed "X" alone: ${first}`);
    await page.keyboard.press('Control+z');
  }
  assert.equal((await state(page)).reportText, normalisedFinal);
  await until(async () => (await puts()).at(-1).text === normalisedFinal, { timeoutMs: 4000 });

  // A click into the report, then "Dictate more": the Dictation tab shows, so the words go there.
  await typeAfter(page, 'Grey-white differentiation is preserved.', '');
  const before = (await state(page)).reportText;
  await page.click('text=Dictate more');
  await until(() => recording(page), { timeoutMs: 8000 });
  speech.whenVoiced({ type: 'final', text: 'Second phrase' });
  await until(async () => (await state(page)).transcript.includes('Second phrase'), { timeoutMs: 8000 });
  assert.equal((await state(page)).reportText, before);
  assert.equal((await state(page)).panelTab, 'dictation');
  await page.close();
});

test('"Update report" pressed while the instruction is still interim sends one surgical request carrying those words', async () => {
  const { page } = await generatedReport({ clock: false });
  // The service never makes the words final: only the stop can hand them over.
  speech.script({ steps: [{ afterFrames: 3, partial: 'add a 5 mm cyst in the left kidney' }] });
  await page.click('text=Dictate more');
  await until(async () => (await page.evaluate(() => document.querySelector('.quor-dv-interim')?.textContent ?? '')).includes('left kidney'), {
    timeoutMs: 10000,
  });
  assert.equal((await state(page)).transcript.includes('cyst'), false, 'the words are not final yet');
  await page.click('text=Update report');
  const surgical = async () => (await backendLog()).filter((e) => e.method === 'POST' && e.path.endsWith('/surgical-regenerate-stream'));
  await until(async () => (await surgical()).length > 0, { timeoutMs: 8000 });
  await until(async () => !(await state(page)).generating, { timeoutMs: 10000 });
  const sent = await surgical();
  assert.equal(sent.length, 1);
  assert.equal(JSON.parse(sent[0].body).user_input, 'add a 5 mm cyst in the left kidney');
  assert.match((await state(page)).transcript, /add a 5 mm cyst in the left kidney$/);
  await page.close();
});

// ---- sign-out --------------------------------------------------------------------------------

const signedIn = (id, role) => ({
  state: {
    user: { id, name: role, email: `${role}@quorel.test`, specialization: '', role, reportDetailLevel: 'simple', createdAt: '2026-01-01T00:00:00Z', updatedAt: '2026-01-01T00:00:00Z' },
    isAuthenticated: true,
  },
  version: 0,
});

test('sign-out forgets the report, the transcript and the validation and hides the floater; the next user gets a clean one, a role without a floater none', async () => {
  const { page } = await openPage({ clock: false, query: '&route=floater' });
  quietSpeech();
  await page.waitForSelector('.collapsed-pill');
  await openBubble(page);
  await page.click('.quor-bubble-body');
  await page.keyboard.type('CT brain plain, headache. Small old infarct in the left frontal lobe.');
  await altC(page);
  // The reveal and the save after "done" take seconds on a loaded machine.
  await until(async () => !(await state(page)).generating && (await puts()).length === 1, { timeoutMs: 30000 });
  await page.keyboard.press('Escape');
  await until(async () => (await state(page)).mode === 'collapsed');
  await page.waitForSelector('.collapsed-pill >> text=Copy');

  // The main window signs out, then an administrator signs in there.
  // Any document of the app's origin shares its storage; a style sheet of the page will do.
  const other = await realTime.context.newPage();
  const sheet = readdirSync(join(outDir, 'assets')).find((f) => f.endsWith('.css'));
  await other.goto(`${site.url}assets/${sheet}`);
  await other.evaluate(() => localStorage.setItem('auth-storage', JSON.stringify({ state: { user: null, isAuthenticated: false }, version: 0 })));
  await until(async () => (await commands(page, 'hide_floater')).length === 1);
  assert.equal(await page.locator('.collapsed-pill').count(), 0);
  const s = await state(page);
  assert.deepEqual([s.currentReport, s.reportText, s.transcript, s.reportSourceText, s.baselineText], [null, '', '', '', '']);

  await other.evaluate((v) => localStorage.setItem('auth-storage', JSON.stringify(v)), signedIn('uid-admin', 'admin'));
  await page.waitForSelector('.collapsed-pill');
  assert.equal(await page.locator('.collapsed-pill >> text=Copy').count(), 0);
  assert.equal(await page.textContent('.collapsed-pill-label'), 'Ready');
  await page.evaluate(() => window.__fakeHost.hostEmit('floater-set-expanded'));
  await until(async () => (await state(page)).mode === 'expanded');
  assert.equal(await page.textContent('.quor-bubble-body'), '');
  assert.equal(await page.locator('.quor-control-pill >> text=Open report').count(), 0);

  // A QC reviewer gets the QC floater, collapsed, with nothing of the radiologist's.
  await other.evaluate((v) => localStorage.setItem('auth-storage', JSON.stringify(v)), signedIn('uid-qc', 'qc_reviewer'));
  await page.waitForSelector('[data-floater=qc] .collapsed-pill');
  assert.equal(await page.locator('.quor-bubble').count(), 0);
  assert.equal((await commands(page, 'hide_floater')).length, 1);
  await other.close();
  await page.close();
});

test('a generation goes on while the report is minimised, and ends in the host once the user signs out during it', async () => {
  const { page } = await openPage({ clock: false, query: '&route=floater' });
  quietSpeech();
  const events = [{ event: 'report_id', data: { report_id: '$REPORT_ID' } }];
  for (let n = 0; n < 300; n += 1) events.push({ $raw: ': keep-alive\n' }, { $pause: 100 });
  await script({ stream: 'generate-report-stream', events });
  await page.waitForSelector('.collapsed-pill');
  await openBubble(page);
  await page.click('.quor-bubble-body');
  await page.keyboard.type('CT brain plain, headache.');
  await altC(page);
  await until(async () => (await state(page)).currentReport?.report_id > 0, { timeoutMs: 15000 });
  const [stream] = await commands(page, 'stream_sse_request');
  // The panel's entrance holds report mode for a moment: the host asks again until it goes.
  await until(async () => {
    await page.evaluate(() => window.__fakeHost.hostEmit('floater-minimize-report-mode'));
    await page.evaluate(() => new Promise((r) => setTimeout(r, 400)));
    return (await state(page)).mode === 'collapsed';
  });
  await page.evaluate(() => new Promise((r) => setTimeout(r, 300)));
  assert.deepEqual(await commands(page, 'cancel_sse_request'), []);
  assert.equal((await state(page)).generating, true);

  const other = await realTime.context.newPage();
  const sheet = readdirSync(join(outDir, 'assets')).find((f) => f.endsWith('.css'));
  await other.goto(`${site.url}assets/${sheet}`);
  await other.evaluate(() => localStorage.setItem('auth-storage', JSON.stringify({ state: { user: null, isAuthenticated: false }, version: 0 })));
  await until(async () => (await commands(page, 'cancel_sse_request')).length === 1);
  assert.deepEqual((await commands(page, 'cancel_sse_request')).map((c) => c.args.onEvent), [stream.args.onEvent]);
  await streamEnded(page);
  await other.close();
  await page.close();
});

test('the stand-in pipeline asks from the dictation itself when switched on: no age or gender said, then a study without a template; "Skip and Open Blank" writes no template sections', async () => {
  process.env.QUOREL_STANDIN_INTERRUPTS = '1';
  try {
    const { page } = await openPage({ clock: false });
    await openBubble(page);
    await page.click('.quor-bubble-body');
    await page.keyboard.type('X-ray knee, fall. No fracture. Mild joint effusion.');
    await altC(page);
    await page.waitForSelector('text=Missing Patient Details');
    await page.click('button:text-is("Male")');
    await page.click('text=Proceed to Report');
    await page.waitForSelector('.template-selection-card');
    await page.click('text=Skip and Open Blank');
    await until(async () => !(await state(page)).generating && (await state(page)).reportText !== '', { timeoutMs: 8000 });
    const text = (await state(page)).reportText;
    assert.match(text, /^X-RAY KNEE\n/);
    assert.match(text, /Mild joint effusion\./);
    assert.ok(!text.split('\n').some((l) => /^[A-Z][A-Z /&()-]*:$/.test(l.trim())), `no template sections in:\n${text}`);
    await page.close();
  } finally {
    delete process.env.QUOREL_STANDIN_INTERRUPTS;
  }
});

test('F9 right after the report opens does not leave report mode locked: "Open report" works again', async () => {
  const { page } = await generatedReport();
  await page.keyboard.press('Escape');
  await page.clock.runFor(300);
  await until(async () => (await state(page)).mode === 'collapsed');
  await page.click('.collapsed-pill');
  await until(async () => (await state(page)).mode === 'report');
  await page.clock.runFor(100);
  await page.evaluate(() => window.__fakeHost.hostEmit('floater-set-expanded')); // F9 within 450 ms
  await page.clock.runFor(2000);
  await until(async () => (await state(page)).mode === 'expanded');
  await page.click('.quor-control-pill >> text=Open report');
  await page.clock.runFor(100);
  await until(async () => (await state(page)).mode === 'report');
  await page.close();
});
