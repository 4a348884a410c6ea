// The report pipeline's default answers over loopback HTTP: the draft written from the dictation,
// the parts streamed against the final and stored text, the resumes on the right transcript.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchSeeded, resetBackend } from './seeded.mjs';

let s, rad, qc;
before(async () => {
  ({ s, tokens: { radiologist: rad, qc_reviewer: qc } } = await launchSeeded(['radiologist', 'qc_reviewer']));
  await resetBackend(s);
});
after(() => s.stop());

const GEN = '/api/v3/report-generation';
const post = (path, body, token = rad) =>
  fetch(s.urls.backend + path, { method: 'POST', headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` }, body: JSON.stringify(body) });
const script = (body) => fetch(`${s.urls.backend}/api/test/streams/script`, { method: 'POST', body: JSON.stringify(body) }).then((r) => r.json());
const getReport = async (id) => (await fetch(`${s.urls.backend}/api/v2/reports/${id}`, { headers: { Authorization: `Bearer ${rad}` } })).json();

/** A stream's events and the parts the page reads from them. */
async function play(path, body) {
  const r = await post(path, body);
  assert.equal(r.status, 200, await r.clone().text());
  const events = (await r.text())
    .split('\n')
    .filter((l) => l.startsWith('data: '))
    .map((l) => JSON.parse(l.slice(6)));
  const one = (kind, node) => events.find((e) => e.event === kind && (node === undefined || e.node === node));
  return {
    events,
    kinds: events.map((e) => e.event),
    id: one('done').data.report_id,
    extractor: one('node_complete', 'extractor')?.data,
    template: one('node_complete', 'select_template')?.data.template,
    shell: one('report_shell')?.data.prose,
    lines: events.filter((e) => e.event === 'observation_line').map((e) => e.data.content),
    observations: one('observations_done')?.data.prose,
    impression: one('impression_advice')?.data.prose,
    final: one('node_complete', 'format_and_store').data.restructure_report,
  };
}
const generate = (transcript) => play(`${GEN}/generate-report-stream`, { transcript_text: transcript, report_id: 0, user_id: 'u' });

/** The page's reveal shows exactly what the final text holds, and the back-end stored that text. */
async function assertComposed(got) {
  assert.equal(got.observations, `OBSERVATIONS:\n${got.lines.join('\n')}`);
  assert.equal(got.final, `${got.shell}\n\n${got.observations}\n\n${got.impression}`);
  assert.equal((await getReport(got.id)).latest_version.restructure_report, got.final);
}

const section = (text, name) => text.split('\n\n').find((p) => p.startsWith(`${name}:\n`))?.slice(name.length + 2);
const BRAIN_NORMAL = ['Ventricles are normal in size.', 'No midline shift.', 'Grey-white differentiation is preserved.'];
const FULL = [0.9, 1];
const PARTIAL = [0.3, 0.8];
const NONE = [0, 0.2];

test('dictations → patient, study, template and observation lines', async () => {
  const cases = [
    {
      t: '45-year-old male with history of headache. CT brain plain. Um, ventricles are normal period no midline shift full stop new line there is a 2 cm hypodense lesion in the left frontal lobe',
      age: 45, gender: 'male', study: 'CT Brain Plain', template: 'System CT Head', conf: FULL, history: 'Headache.',
      technique: 'Axial sections without contrast.',
      lines: ['Ventricles are normal.', 'No midline shift.', 'There is a 2 cm hypodense lesion in the left frontal lobe.'],
      impression: 'A 2 cm hypodense lesion in the left frontal lobe.',
    },
    {
      t: 'F 62, ultrasound abdomen for pain. Liver is enlarged. No free fluid.',
      age: 62, gender: 'female', study: 'USG Abdomen', template: 'USG Abdomen', conf: FULL, history: 'Pain.',
      lines: ['Liver is enlarged.', 'No free fluid.'], impression: 'Liver is enlarged.',
    },
    {
      // No knee or radiograph template in the library: the assumed one, with a confidence that says so.
      t: 'a 7 yo boy, x-ray right knee, fall. no fracture',
      age: 7, gender: 'male', study: 'X-Ray Right Knee', template: 'CT Brain Standard', conf: NONE, history: 'Fall.',
      technique: 'Standard radiographic views.', lines: ['No fracture.'], impression: 'No acute abnormality.',
    },
    {
      t: '45 year old woman. MRI lumbar spine. Complains of back pain. Mild disc bulge at L4-5 without cord compression.',
      age: 45, gender: 'female', study: 'MRI Lumbar Spine', template: 'System MRI Spine', conf: FULL, history: 'Back pain.',
      lines: ['Mild disc bulge at L4-5 without cord compression.'], impression: 'Mild disc bulge at L4-5 without cord compression.',
    },
    {
      t: 'Forty-five year old man for CT chest with contrast. Lungs are clear comma no effusion.',
      age: 45, gender: 'male', study: 'CT Chest Contrast', template: 'CT Chest plain', conf: FULL, history: 'Not provided.',
      technique: 'Axial sections before and after intravenous contrast.', lines: ['Lungs are clear, no effusion.'], impression: 'No acute abnormality.',
    },
    {
      t: 'Brain MRI. Ventricles are normal in size, no midline shift.',
      age: 0, gender: '*', study: 'MRI Brain', template: 'MRI Brain routine', conf: FULL,
      lines: ['Ventricles are normal in size, no midline shift.'], impression: 'No acute intracranial abnormality.',
    },
    {
      // Modality clash: a chest CT template is only a partial fit for a chest radiograph.
      t: 'She is 30 years old, chest x-ray. Lungs clear.',
      age: 30, gender: 'female', study: 'X-Ray Chest', template: 'CT Chest plain', conf: PARTIAL, lines: ['Lungs clear.'],
    },
    { t: 'Patient is male. Study: CT Brain. brain scan', age: 0, gender: 'male', study: 'CT Brain', template: 'System CT Head', conf: FULL, lines: BRAIN_NORMAL },
    { t: 'Patient is 60 M. Study: CT head. Chronic small vessel ischaemic changes.', age: 60, gender: 'male', study: 'CT Brain', impression: 'Chronic small vessel ischaemic changes.' },
    // Only the body part: the brain template at a partial confidence.
    { t: 'brain scan', age: 0, gender: '*', study: 'Brain', template: 'MRI Brain routine', conf: PARTIAL, lines: BRAIN_NORMAL },
    // No study named: the plain brain CT and its template, as before.
    { t: 'two point five mm', age: 0, gender: '*', study: 'CT Brain Plain', template: 'CT Brain Standard', conf: [0.92, 0.92], lines: ['Two point five mm.'] },
    // Nothing but fillers and spoken punctuation: the normal lines.
    { t: 'um, period. new line full stop uh', age: 0, gender: '*', study: 'CT Brain Plain', template: 'CT Brain Standard', lines: BRAIN_NORMAL, impression: 'No acute intracranial abnormality.' },
    { t: 'CT brain', study: 'CT Brain', lines: BRAIN_NORMAL },
  ];
  for (const c of cases) {
    const got = await generate(c.t);
    const label = JSON.stringify(c.t);
    assert.deepEqual(Object.keys(got.extractor.patient_metadata).sort(), ['age', 'gender'], label);
    if ('age' in c) assert.equal(got.extractor.patient_metadata.age, c.age, label);
    if ('gender' in c) assert.equal(got.extractor.patient_metadata.gender, c.gender, label);
    assert.equal(got.extractor.template.mod_study_name, c.study, label);
    assert.equal(got.template.mod_study_name, c.study, label);
    if (c.template) assert.equal(got.template.name, c.template, label);
    if (c.conf) {
      const k = got.template.selector_confidence;
      assert.ok(k >= c.conf[0] && k <= c.conf[1], `${label}: confidence ${k}`);
    }
    assert.equal(got.shell.split('\n')[0], c.study.toUpperCase(), label);
    if (c.history) assert.equal(section(got.shell, 'HISTORY'), c.history, label);
    if (c.technique) assert.equal(section(got.shell, 'TECHNIQUE'), c.technique, label);
    if (c.lines) assert.deepEqual(got.lines, c.lines, label);
    if (c.impression) assert.equal(section(got.impression, 'IMPRESSION'), c.impression, label);
    assert.equal(section(got.impression, 'ADVICE'), 'Clinical correlation.', label);
    await assertComposed(got);

    const row = await getReport(got.id);
    assert.equal(row.transcript, c.t);
    assert.equal(row.title, c.study);
  }
});

test('the template ids are the library\'s and the patient details reach the report row', async () => {
  const templates = await (await fetch(`${s.urls.backend}/api/v2/templates`, { headers: { Authorization: `Bearer ${rad}` } })).json();
  const got = await generate('62 female. USG abdomen. Liver is normal.');
  assert.equal(got.template.id, templates.templates.find((t) => t.name === 'USG Abdomen').id);
  const row = await getReport(got.id);
  assert.deepEqual([row.age, row.gender], [62, 'female']);
  // A fuller match wins over a partial one.
  const ct = await generate('CT chest. Lungs clear.');
  const xr = await generate('X-ray chest. Lungs clear.');
  assert.equal(ct.template.name, xr.template.name);
  assert.ok(ct.template.selector_confidence > xr.template.selector_confidence);
});

test('resumes and full regeneration write from the right transcript and store the final text', async () => {
  const first = await generate('CT brain. Ventricles are normal.');
  const id = first.id;

  // Details: the updated transcript replaces the stored one.
  const details = await play(`${GEN}/resume-age-gender-study-stream`, { report_id: id, updated_transcript: 'Patient is 50 female. Study: USG abdomen. Liver is enlarged.' });
  assert.equal(details.kinds[0], 'node_complete');
  assert.ok(!details.kinds.includes('report_id'));
  assert.deepEqual(details.extractor.patient_metadata, { age: 50, gender: 'female' });
  assert.equal(details.extractor.template.mod_study_name, 'USG Abdomen');
  assert.deepEqual(details.lines, ['Liver is enlarged.']);
  assert.equal(details.id, id);
  await assertComposed(details);
  const row = await getReport(id);
  assert.deepEqual([row.transcript, row.title, row.age, row.gender], ['Patient is 50 female. Study: USG abdomen. Liver is enlarged.', 'USG Abdomen', 50, 'female']);

  // Template choice: the stored (updated) transcript, the picked template when it is one the caller sees.
  const picked = await play(`${GEN}/resume-template-selection-stream`, { report_id: id, selected_template_id: 2 });
  for (const k of ['report_id', 'report_shell', 'observation_line', 'observations_done', 'impression_advice']) assert.ok(!picked.kinds.includes(k), k);
  assert.deepEqual([picked.template.id, picked.template.name, picked.template.selector_confidence], [2, 'CT Chest plain', 1]);
  assert.ok(picked.final.startsWith('USG ABDOMEN\n'));
  assert.ok(picked.final.includes('\nLiver is enlarged.\n'));
  assert.equal((await getReport(id)).latest_version.restructure_report, picked.final);
  for (const other of [-1, 0, 999999]) {
    const auto = await play(`${GEN}/resume-template-selection-stream`, { report_id: id, selected_template_id: other });
    assert.equal(auto.template.name, 'USG Abdomen', `selected ${other}`);
  }

  const full = await play('/api/v3/report-regeneration/full-regenerate-stream', { report_id: id, user_id: 'u', template_id: null });
  assert.ok(!full.kinds.includes('report_id'));
  assert.deepEqual(full.lines, ['Liver is enlarged.']);
  await assertComposed(full);

  // A blank updated transcript keeps the stored one.
  const kept = await play(`${GEN}/resume-age-gender-study-stream`, { report_id: id, updated_transcript: '  ' });
  assert.deepEqual(kept.lines, ['Liver is enlarged.']);
  assert.equal((await getReport(id)).transcript, 'Patient is 50 female. Study: USG abdomen. Liver is enlarged.');
  // The page's sentence carries the gender only: the age read before stays.
  await play(`${GEN}/resume-age-gender-study-stream`, { report_id: id, updated_transcript: 'Patient is male. Study: CT Brain. Liver is enlarged.' });
  const again = await getReport(id);
  assert.deepEqual([again.title, again.age, again.gender], ['CT Brain', 50, 'male']);

  // Someone else's report stays hidden, and so does their template.
  assert.equal((await post(`${GEN}/resume-template-selection-stream`, { report_id: id, selected_template_id: 2 }, qc)).status, 404);
});

test('scripted answers still replace the default, with the report id substituted', async () => {
  await script({ stream: 'generate-report-stream', events: [{ event: 'observation_line', data: { content: 'scripted' } }, { event: 'node_complete', node: 'format_and_store', data: { restructure_report: 'x' } }, { event: 'done', data: { report_id: '$REPORT_ID' } }] });
  const scripted = await play(`${GEN}/generate-report-stream`, { transcript_text: 'CT brain. Bleed.', report_id: 0, user_id: 'u' });
  assert.deepEqual(scripted.kinds, ['observation_line', 'node_complete', 'done']);
  assert.deepEqual(scripted.lines, ['scripted']);
  assert.equal(typeof scripted.id, 'number');
});

test('the log tells when a stream\'s writes left, a scripted pause between them', async () => {
  await script({ stream: 'generate-report-stream', events: [{ event: 'report_id', data: { report_id: '$REPORT_ID' } }, { $pause: 120 }, { event: 'node_complete', node: 'format_and_store', data: { restructure_report: 'x' } }, { event: 'done', data: { report_id: '$REPORT_ID' } }] });
  await play(`${GEN}/generate-report-stream`, { transcript_text: 'CT brain. Bleed.', report_id: 0, user_id: 'u' });
  const { entries } = await (await fetch(`${new URL(s.urls.backend).origin}/__control/log`)).json();
  const entry = entries.filter((e) => e.path.endsWith(`${GEN}/generate-report-stream`)).at(-1);
  assert.equal(entry.sent.length, 3);
  assert.ok(entry.sent[0] >= entry.time && entry.sent[1] - entry.sent[0] >= 120, JSON.stringify(entry));
});

test('long and hostile dictations finish quickly and stay bounded; oversized ones are refused', async () => {
  const N = 100 * 1024;
  const fill = (unit) => unit.repeat(Math.ceil(N / unit.length)).slice(0, N);
  for (const t of [
    fill('45 year old male with history of headache. CT brain plain. There is a 2 cm lesion. '),
    fill('ventricles are normal and '),
    fill(','),
    fill('m 4 f 1 '),
    fill('for history of '),
    fill('1'),
    fill(' .\n'),
  ]) {
    await script({ stream: 'generate-report-stream', gapMs: 0 });
    const t0 = performance.now();
    const got = await generate(t);
    const ms = performance.now() - t0;
    assert.ok(ms < 3000, `${JSON.stringify(t.slice(0, 20))}: ${ms.toFixed(0)} ms`);
    assert.ok(got.lines.length >= 1 && got.lines.length <= 200, `${got.lines.length} lines`);
    assert.ok(got.final.length < 20000, `${got.final.length} characters`);
    await assertComposed(got);
  }
  const tooLong = await post(`${GEN}/generate-report-stream`, { transcript_text: 'a'.repeat(200001), report_id: 0, user_id: 'u' });
  assert.equal(tooLong.status, 422);
});
