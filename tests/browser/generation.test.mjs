// The generation flow and the report panel in Chromium: the real floater with the fake host,
// the back-end stand-in's streams (scripted through its control endpoint), the page clock for
// the 55 ms reveal, the 500 ms save and the 1.5 s auto-save.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { serveStatic, launchBrowser, FAKE_HOST_SCRIPT, idTokenFor, until } from './harness.mjs';
import { launchStandins } from '../../standin/launch.mjs';
import { seedUsers } from '../../standin/seed.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const FIXTURES = join(here, 'fixtures', 'generation');
const fixtureA = JSON.parse(readFileSync(join(FIXTURES, 'fixtureA.json'), 'utf8'));
const STAGES = ['Extracting details', 'Reading dictation', 'Selecting template', 'Generating observations', 'Generating impression', 'Finalizing report', 'Almost done'];

let outDir, site, browser, standins, token;

before(async () => {
  outDir = mkdtempSync(join(tmpdir(), 'quorel-generation-'));
  [standins] = await Promise.all([
    launchStandins({ backendPort: 0, identityPort: 0, collectorPort: 0 }),
    build({ configFile: false, root: FIXTURES, logLevel: 'error', build: { outDir, emptyOutDir: true, minify: false } }),
  ]);
  [site, browser] = await Promise.all([serveStatic(outDir), launchBrowser()]);
  const rad = seedUsers.find((u) => u.role === 'radiologist');
  token = await idTokenFor(standins.urls.identity, rad.email, rad.password);
});

after(async () => {
  await browser?.close();
  await site?.close();
  await standins?.stop();
  if (outDir) rmSync(outDir, { recursive: true, force: true });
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

async function openPage({ clock = true } = {}) {
  await resetBackend();
  const page = await browser.context.newPage();
  const logs = [];
  page.on('console', (m) => logs.push(m.text()));
  page.on('pageerror', (e) => console.error('[page error]', e.message));
  await page.addInitScript({ path: FAKE_HOST_SCRIPT });
  if (clock) await page.clock.install();
  await page.goto(`${site.url}?api=${encodeURIComponent(standins.urls.backend)}&token=${encodeURIComponent(token)}`);
  await page.waitForFunction(() => window.__quorelTest !== undefined);
  // Page time stands still unless a test runs it on.
  if (clock) await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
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
    // A resume leaves the stored text alone.
    await until(async () => (await backendLog()).some((e) => e.path.endsWith('/versions')));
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
async function generatedReport() {
  const opened = await openPage();
  await generate(opened.page, 'CT brain plain, headache.', fixtureA.events);
  await settle(opened.page, 3000, async () => (await timeline(opened.page)).some((e) => e.kind === 'versions'));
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
  assert.equal((await state(page)).mode, 'collapsed');
  await page.close();
});

test('final text that dictation puts into the report starts the auto-save and takes part in undo', async () => {
  const { page, reportId } = await generatedReport();
  const already = (await puts()).length;
  // What the floater's dictation does with a final part when the report has the caret.
  await page.evaluate(() => {
    const t = window.__quorelTest;
    t.set({ insertionTarget: 'report' });
    t.set({ reportText: t.state().reportText + ' dictated words' });
  });
  await page.clock.runFor(1499);
  assert.equal((await puts()).length, already);
  await settle(page, 1, async () => (await puts()).length === already + 1);
  const saved = (await puts()).at(-1);
  assert.equal(saved.path, `${basePath()}/api/v2/reports/${reportId}`);
  assert.ok(saved.text.endsWith('dictated words'));
  await page.evaluate(() => document.querySelector('.styled-report-content').focus());
  await page.keyboard.press('Control+z');
  assert.equal((await state(page)).reportText, normalisedFinal);
  await page.close();
});
