// The library in the real executable against the stand-ins on their default ports: a template
// created through the main window's library is what the floater's template question offers when
// a dictated study has no template of its own.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { floaterWindow, MOCK_CAPTURE, signIn, sleep, startAppWithStandins, stopAppAndStandins, waitFor, xkey, xkeys } from './harness.mjs';

const NAME = 'Skeletal Survey Sample';
// A study the library has no template for: the pipeline asks which template to use.
const DICTATION = '45 year old male. X-ray right knee. Fall. No fracture.';

let standins;
let app;
let mainHandle;
const text = () => app.exec('return document.body.innerText');
const byText = (tag, t) => app.find(`//${tag}[normalize-space()='${t}']`, 'xpath');
const backendLog = async () => (await (await fetch(`http://127.0.0.1:${standins.ports.backend}/__control/log`)).json()).entries ?? [];

before(async () => {
  process.env.QUOREL_STANDIN_INTERRUPTS = '1';
  ({ standins, app, mainHandle } = await startAppWithStandins({ env: MOCK_CAPTURE }));
});
after(async () => {
  await stopAppAndStandins({ app, standins });
  delete process.env.QUOREL_STANDIN_INTERRUPTS;
});

test('a template created in the library is stored with its study', async () => {
  await signIn(app, 'radiologist@quorel.test', 'radiologist-pass');
  await app.switchTo(mainHandle);
  await app.click(await waitFor(() => app.find('[data-testid=sidebar] [data-item=library_templates]'), { what: 'the library entry' }));
  await waitFor(async () => /Clinical Resources/.test(await text()) && /of \d+ templates/.test(await text()), { timeout: 20000, what: 'the template list' });
  await app.click(await byText('button', 'Create Template'));
  await app.type(await waitFor(() => app.find("input[placeholder='e.g., CT Brain Plain']"), { what: 'the sheet' }), NAME);
  await app.click(await byText('span', 'Search and select a study...'));
  await app.type(await waitFor(() => app.find("input[placeholder='Search by name or modality...']")), 'bone scan');
  await app.click(await waitFor(() => byText('button', 'NM NM Whole Body Bone Scan'), { what: 'the study' }));
  await app.type(await app.find("input[placeholder='Enter description']"), 'Whole-body skeletal survey');
  await app.click(await byText('button', 'Save Template'));
  const row = await waitFor(() => standins.backend.db.prepare('SELECT * FROM templates WHERE name = ?').get(NAME), { timeout: 20000, what: 'the stored template' });
  assert.equal(row.study_fk, 24);
  assert.equal(row.user_id, 'uid-radiologist-1');
  assert.deepEqual(JSON.parse(row.sections), ['History', 'Protocol', 'Observations', 'Impression', 'Advice']);
  await waitFor(async () => (await text()).includes(NAME), { what: 'the new card in the list' });
});

test('dictating a study without a template and pressing Alt+C offers the new template', async () => {
  const floaterHandle = await floaterWindow(app, mainHandle);
  await app.switchTo(floaterHandle);
  standins.speech.setDefault({ steps: [{ afterFrames: 3, final: DICTATION }] });
  await waitFor(async () => /Ready/.test(await text()), { timeout: 20000, what: 'the floater page' });
  await sleep(500);
  await xkeys(['alt', 'alt'], 150);
  await waitFor(async () => /right knee/i.test(await text()), { timeout: 20000, what: 'the dictated text' });
  await xkey('alt+c');
  await waitFor(async () => /Template Selection Required/.test(await text()), { timeout: 30000, what: 'the template question' });
  const offered = await waitFor(() => app.find(`//button[contains(@class,'template-search-result')][span[normalize-space()='${NAME}']]`, 'xpath'), {
    timeout: 20000,
    what: 'the new template among those offered',
  });
  const row = standins.backend.db.prepare('SELECT id FROM templates WHERE name = ?').get(NAME);
  await app.click(offered);
  const resume = await waitFor(async () => (await backendLog()).find((e) => e.method === 'POST' && e.path.endsWith('/resume-template-selection-stream')), {
    timeout: 20000,
    what: 'the resume with the chosen template',
  });
  assert.equal(JSON.parse(resume.body).selected_template_id, row.id);
});
