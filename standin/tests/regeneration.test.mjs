// Contract of the stand-in's validator and regeneration streams: the validator reads the stored
// report, the surgical stream rewrites the sections an instruction touches and stores the result.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { launchSeeded, backendCall, resetBackend } from './seeded.mjs';

let s, rad, qc;
before(async () => ({ s, tokens: { radiologist: rad, qc_reviewer: qc } } = await launchSeeded(['radiologist', 'qc_reviewer'])));
after(() => s.stop());
const origin = () => s.urls.backend.replace(/\/agentic$/, '');
beforeEach(() => resetBackend(s));

const api = (path, { token = rad, ...opts } = {}) => backendCall(s, path, { token, ...opts });
async function events(path, body) {
  const r = await fetch(s.urls.backend + path, { method: 'POST', headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${rad}` }, body: JSON.stringify(body) });
  assert.equal(r.status, 200);
  return (await r.text()).split(/\r?\n/).filter((l) => l.startsWith('data: ')).map((l) => JSON.parse(l.slice(6)));
}
const report = async (text, gender = 'male') =>
  (await api('/api/v2/reports', { method: 'POST', body: { title: 'CT', transcript: 'ct', gender, restructure_report: text } })).body.report_id;
const validate = (report_id, extra = {}) => api('/api/v3/validator/validate-report', { method: 'POST', body: { report_id, ...extra } });
const results = (answer, agent) => answer.agent_outputs.find((o) => o.agent_name === agent).results;

const KIDNEY = [
  'CT ABDOMEN',
  '',
  'HISTORY:',
  'Fall from a bike.',
  '',
  'FINDINGS:',
  'A cyst in the left kidney.',
  'A 12 mm nodule in the right lung.',
  'Small right pneumothorax.',
  'No free fluid.',
  '',
  'IMPRESSION:',
  'Cyst in the right kidney.',
  'Uterus unremarkable.',
  '',
  'ADVICE:',
  'Clinical correlation.',
].join('\n');

test('the validator answers every agent from the stored text, in the key spellings of each agent', async () => {
  const id = await report(KIDNEY);
  const { status, body } = await validate(id);
  assert.equal(status, 200);
  assert.deepEqual(
    body.agent_outputs.map((o) => o.agent_name),
    ['clash_agent', 'missing_desc_agent', 'obvious_agent', 'comparison_agent', 'standard_agent', 'critical_agent', 'action_plan', 'expectation_agent'],
  );
  const clash = results(body, 'clash_agent');
  assert.equal(clash[0].sentence, 'Cyst in the right kidney.');
  assert.match(clash[0].reason, /left/);
  assert.equal(clash[1].Sentence, 'Uterus unremarkable.');
  assert.deepEqual(results(body, 'missing_desc_agent'), [
    { Sentence: 'A cyst in the left kidney.', Missing_descriptor: ['size'], Validity: 'Invalid' },
    { Sentence: 'A 12 mm nodule in the right lung.', missing_descriptor: [], Validity: 'Valid' },
  ]);
  assert.equal(results(body, 'obvious_agent')[0]['Missing Finding'], 'No comment on fracture.');
  assert.deepEqual(results(body, 'standard_agent').map((r) => [r.applicable_standard, r.standard_applied]), [['Bosniak classification', false], ['Fleischner guidelines', false]]);
  const critical = results(body, 'critical_agent');
  assert.equal(critical[0]['Critical Finding'], 'Pneumothorax');
  const plan = results(body, 'action_plan')[0];
  assert.deepEqual(Object.keys(plan), ['Action 1', 'action 2']);
});

test('a normal report gives no result that the floater would flag; negated findings are not findings', async () => {
  const id = await report('CT BRAIN\n\nFINDINGS:\nNo midline shift.\nNo pneumothorax.\n\nIMPRESSION:\nNo acute intracranial abnormality.');
  const { body } = await validate(id);
  for (const agent of ['clash_agent', 'missing_desc_agent', 'obvious_agent', 'standard_agent', 'critical_agent', 'action_plan']) assert.deepEqual(results(body, agent), [], agent);
  assert.equal(results(body, 'comparison_agent')[0].Validity, 'valid');
});

test('prefer_cached answers the last result again; without it the current text is read', async () => {
  const id = await report('CT\n\nFINDINGS:\nNo free fluid.');
  assert.deepEqual(results((await validate(id)).body, 'critical_agent'), []);
  await api(`/api/v2/reports/${id}`, { method: 'PUT', body: { restructure_report: 'CT\n\nFINDINGS:\nLarge pneumothorax.' } });
  const cached = await validate(id, { prefer_cached: true });
  assert.equal(cached.body.cached, true);
  assert.deepEqual(results(cached.body, 'critical_agent'), []);
  assert.equal(results((await validate(id, { prefer_cached: false })).body, 'critical_agent').length, 1);
});

test('the validator refuses another user\'s report, bad ids and bad JSON; failures are scriptable', async () => {
  const id = await report('CT\n\nFINDINGS:\nNo free fluid.');
  assert.equal((await api('/api/v3/validator/validate-report', { token: qc, method: 'POST', body: { report_id: id } })).status, 404);
  assert.equal((await validate('7')).status, 422);
  assert.equal((await api('/api/v3/validator/validate-report', { method: 'POST', raw: '{' })).status, 400);
  await fetch(`${origin()}/__control/fault`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ method: 'POST', path: '/agentic/api/v3/validator/validate-report', status: 500, body: { detail: 'down' } }) });
  assert.equal((await validate(id)).status, 500);
  assert.equal((await validate(id)).status, 200);
});

const PIPELINE = 'CT BRAIN PLAIN\n\nHISTORY:\nHeadache.\n\nOBSERVATIONS:\nVentricles are normal in size.\nNo midline shift.\n\nIMPRESSION:\nNo acute intracranial abnormality.\n\nADVICE:\nClinical correlation.';
const surgical = (report_id, user_input) => events('/api/v3/report-regeneration/surgical-regenerate-stream', { user_input, report_id, user_id: 'u' });

test('surgical: an added finding goes into the findings, the impression is restated, and the stored version holds the result', async () => {
  const id = await report(PIPELINE);
  const got = await surgical(id, 'add a 5 mm cyst in the left kidney');
  assert.deepEqual(got.map((e) => e.event), ['change_analysis', 'section_complete', 'section_complete', 'node_complete', 'done']);
  assert.deepEqual(got[0].data, { execution_path: 'surgical', affected_sections: ['OBSERVATIONS', 'IMPRESSION'] });
  assert.deepEqual(got[1].data, { section: 'OBSERVATIONS', content: 'Ventricles are normal in size.\nNo midline shift.\nA 5 mm cyst in the left kidney.' });
  assert.deepEqual(got[2].data, { section: 'IMPRESSION', content: 'A 5 mm cyst in the left kidney.' });
  const expected = PIPELINE.replace('No midline shift.\n', 'No midline shift.\nA 5 mm cyst in the left kidney.\n').replace('No acute intracranial abnormality.', 'A 5 mm cyst in the left kidney.');
  assert.equal(got[3].data.restructure_report, expected);
  assert.equal(got[4].data.report_id, id);
  assert.equal((await api(`/api/v2/reports/${id}`)).body.latest_version.restructure_report, expected);
});

test('surgical: removals and replacements touch only the findings when the impression still holds', async () => {
  const id = await report(PIPELINE);
  const removed = await surgical(id, 'remove the midline shift line');
  assert.deepEqual(removed[0].data.affected_sections, ['OBSERVATIONS']);
  assert.equal(removed[1].data.content, 'Ventricles are normal in size.');
  const replaced = await surgical(id, 'replace normal in size with mildly dilated');
  assert.deepEqual(replaced.filter((e) => e.event === 'section_complete').map((e) => e.data), [
    { section: 'OBSERVATIONS', content: 'Ventricles are mildly dilated.' },
    { section: 'IMPRESSION', content: 'Ventricles are mildly dilated.' },
  ]);
});

test('surgical: "rewrite the whole report" answers clean_report; the full stream rebuilds with the given template', async () => {
  const id = await report(PIPELINE);
  const got = await surgical(id, 'please rewrite the whole report');
  assert.deepEqual(got.map((e) => [e.event, e.data.execution_path]), [['change_analysis', 'clean_report'], ['done', undefined]]);
  assert.equal((await api(`/api/v2/reports/${id}`)).body.latest_version.restructure_report, PIPELINE);
  const full = await events('/api/v3/report-regeneration/full-regenerate-stream', { report_id: id, user_id: 'u', template_id: 2 });
  assert.equal(full.find((e) => e.node === 'select_template').data.template.id, 2);
  assert.ok(full.some((e) => e.node === 'format_and_store'));
  assert.equal(full.at(-1).event, 'done');
});

test('the full stream stores the template it rebuilt with beside the text; an unknown one leaves the chooser\'s pick', async () => {
  const templates = (await api('/api/v2/templates')).body.templates;
  const id = await report(PIPELINE);
  for (const asked of [templates[1].id, templates[0].id, 999999]) {
    const full = await events('/api/v3/report-regeneration/full-regenerate-stream', { report_id: id, user_id: 'u', template_id: asked });
    const used = full.find((e) => e.node === 'select_template').data.template.id;
    if (asked !== 999999) assert.equal(used, asked);
    const latest = (await api(`/api/v2/reports/${id}`)).body.latest_version;
    assert.equal(latest.template_id, used, `asked ${asked}`);
    assert.equal(latest.restructure_report, full.find((e) => e.node === 'format_and_store').data.restructure_report);
    assert.equal(latest.version_number, 1);
  }
});
