// Contract of the stand-in's QC review family: roles, parse, the edit stream that applies a
// correction to the named sections, saves as new rows with the whole request, the reviewer's own
// history and figures, and the scripted faults.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { launchSeeded, backendCall } from './seeded.mjs';
import { SEED_QC_REVIEWS } from '../backend/seedQc.mjs';
import { storedQcRequest } from '../backend/routes/qc.mjs';

let s, tokens;
before(async () => ({ s, tokens } = await launchSeeded(['radiologist', 'qc_reviewer', 'admin'])));
after(() => s.stop());
beforeEach(() => fetch(`${s.urls.backend}/api/test/faults/qc/clear`, { method: 'POST' }));

const api = (path, { role = 'qc_reviewer', ...opts } = {}) => backendCall(s, path, { token: tokens[role], ...opts });
const fault = (body) => fetch(`${s.urls.backend}/api/test/faults/qc`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) }).then((r) => r.status);
const events = async (body, role = 'qc_reviewer') => {
  const r = await api('/api/v5/qc-review/edit-report-stream', { method: 'POST', body, role });
  if (r.status !== 200) return r;
  return r.body.split('\n').filter((l) => l.startsWith('data: ')).map((l) => JSON.parse(l.slice(6)));
};

const SOURCE = 'CT CHEST PLAIN\n\nFINDINGS:\nLungs are clear. No pleural effusion.\n\nIMPRESSION:\nNo significant abnormality.';
const edit = (correction, source = SOURCE) => ({ patient_info: { age: 58, history: '', organs: [] }, source_report: source, correction });
const saveBody = (over = {}) => ({
  request_id: 'r1', patient_info: { age: 58, history: '', organs: [] }, source_report: SOURCE, original_source_report: SOURCE, edit_dictation: 'add',
  edited_report: 'FINDINGS:\nx', edited_sections: [{ name: 'FINDINGS', body: 'x', changed: true }], rejected_sections: ['IMPRESSION'], iterations: [{ index: 1 }],
  diagnosis_tags: null, change_type: 'add_finding', execution_path: 'surgical', critic_passed: true, critic_issues: [], escalated_to_full: false, ...over,
});

test('only qc_reviewer and admin reach the family; others get 403, no token 401', async () => {
  assert.equal((await api('/api/v5/qc-review/stats', { role: 'radiologist' })).status, 403);
  assert.equal((await api('/api/v5/qc-review/parse-report', { role: 'radiologist', method: 'POST', body: { source_report: 'x' } })).status, 403);
  assert.equal((await fetch(`${s.urls.backend}/api/v5/qc-review/history`)).status, 401);
  assert.equal((await api('/api/v5/qc-review/stats', { role: 'admin' })).status, 200);
  assert.equal((await api('/api/v5/qc-review/stats')).status, 200);
});

test('parse-report answers the sections by the ten headers; bad bodies are refused', async () => {
  const r = await api('/api/v5/qc-review/parse-report', { method: 'POST', body: { source_report: SOURCE } });
  assert.deepEqual(r.body.sections, [
    { name: 'FINDINGS', body: 'Lungs are clear. No pleural effusion.' },
    { name: 'IMPRESSION', body: 'No significant abnormality.' },
  ]);
  assert.equal((await api('/api/v5/qc-review/parse-report', { method: 'POST', raw: '{oops' })).status, 400);
  assert.equal((await api('/api/v5/qc-review/parse-report', { method: 'POST', body: { source_report: 4 } })).status, 422);
});

test('the edit stream applies the correction to the named sections, in order of events', async () => {
  const ev = await events(edit('Add an 8 mm right upper lobe nodule. The impression should mention an indeterminate pulmonary nodule.'));
  assert.deepEqual(ev.map((e) => e.event), ['request_id', 'change_analysis', 'section_complete', 'section_complete', 'done']);
  const id = ev[0].data.request_id;
  assert.match(id, /^[0-9a-f-]{36}$/);
  assert.deepEqual(ev[1].data.affected_sections, ['FINDINGS', 'IMPRESSION']);
  assert.equal(ev[1].data.execution_path, 'surgical');
  assert.deepEqual(ev[2].data, { section: 'FINDINGS', content: 'Lungs are clear. No pleural effusion. An 8 mm right upper lobe nodule.' });
  const done = ev[4].data;
  assert.equal(done.request_id, id);
  assert.deepEqual(done.sections, [
    { name: 'FINDINGS', body: 'Lungs are clear. No pleural effusion. An 8 mm right upper lobe nodule.', changed: true },
    { name: 'IMPRESSION', body: 'An indeterminate pulmonary nodule.', changed: true },
  ]);
  assert.deepEqual(done.extras, { change_type: 'add_finding', execution_path: 'surgical' });
  assert.equal(done.critic_passed, true);
  assert.equal(done.escalated_to_full, false);
  assert.deepEqual(done.diagnosis_tags, ['nodule']);
});

test('removals, replacements, new sections, the checker and the full rewrite', async () => {
  const sectionsOf = async (correction, source) => (await events(edit(correction, source))).at(-1).data;
  let d = await sectionsOf('Remove the pleural effusion');
  assert.deepEqual(d.sections.map((x) => [x.name, x.body, x.changed]), [['FINDINGS', 'Lungs are clear.', true], ['IMPRESSION', 'No significant abnormality.', false]]);
  assert.equal(d.extras.change_type, 'remove_finding');
  d = await sectionsOf('Change no significant abnormality to normal study');
  assert.deepEqual(d.sections[1], { name: 'IMPRESSION', body: 'normal study.', changed: true });
  d = await sectionsOf('Add clinical correlation in the advice');
  assert.deepEqual(d.sections[2], { name: 'ADVICE', body: 'Clinical correlation.', changed: true });
  // A nodule added to the findings alone: the checker says the impression leaves it out.
  d = await sectionsOf('add a 4 mm nodule in the right lower lobe');
  assert.equal(d.critic_passed, false);
  assert.deepEqual(d.critic_issues, ['The impression does not mention the nodule described in the findings.']);
  // The impression of a report that only has a conclusion is the conclusion.
  d = await sectionsOf('the impression should mention mild cardiomegaly', 'OBSERVATIONS:\nHeart enlarged.\n\nCONCLUSION:\nAbnormal.');
  assert.deepEqual(d.sections[1], { name: 'CONCLUSION', body: 'Abnormal. Mild cardiomegaly.', changed: true });
  d = await sectionsOf('Rewrite the whole report');
  assert.equal(d.escalated_to_full, true);
  assert.equal(d.extras.execution_path, 'full_rebuild');
  assert.equal(d.extras.reason, 'The correction asks for the whole report to be rewritten.');
  assert.equal(d.sections[0].body, 'Lungs are clear.\nNo pleural effusion.');
  assert.equal((await events(edit('  '))).status, 422);
});

test('saves are new rows with the whole request; history is the reviewer own, newest first, paged', async () => {
  const before = (await api('/api/v5/qc-review/history?page=1&page_size=100')).body;
  assert.ok(before.total >= SEED_QC_REVIEWS, 'the seeded history');
  const a = await api('/api/v5/qc-review/save', { method: 'POST', body: saveBody() });
  const b = await api('/api/v5/qc-review/save', { method: 'POST', body: saveBody({ critic_passed: false, change_type: 'remove_finding' }) });
  assert.equal(a.status, 200);
  assert.notEqual(a.body.id, b.body.id);
  assert.deepEqual(storedQcRequest(s.backend.db, a.body.id), saveBody());
  const page = (await api('/api/v5/qc-review/history?page=1&page_size=2')).body;
  assert.equal(page.total, before.total + 2);
  assert.deepEqual(page.items.map((i) => i.id), [b.body.id, a.body.id]);
  assert.deepEqual(page.items[1], {
    id: a.body.id, created_at: page.items[1].created_at, patient_info: { age: 58, history: '', organs: [] },
    change_type: 'add_finding', execution_path: 'surgical', critic_passed: true, rejected_count: 1,
  });
  assert.doesNotMatch(page.items[1].created_at, /Z$/);
  const second = (await api('/api/v5/qc-review/history?page=2&page_size=2')).body;
  assert.equal(second.items.length, 2);
  assert.ok(!second.items.some((i) => [a.body.id, b.body.id].includes(i.id)));
  // The admin sees only the admin's own reviews.
  const admin = (await api('/api/v5/qc-review/history', { role: 'admin' })).body;
  assert.ok(!admin.items.some((i) => [a.body.id, b.body.id].includes(i.id)));
  assert.equal((await api('/api/v5/qc-review/history?page=0&page_size=2')).status, 422);
  assert.equal((await api('/api/v5/qc-review/save', { method: 'POST', body: { ...saveBody(), iterations: 'x' } })).status, 422);
  assert.equal((await api('/api/v5/qc-review/save', { method: 'POST', raw: '[' })).status, 400);
});

test('stats count the reviewer own reviews', async () => {
  const a = (await api('/api/v5/qc-review/stats')).body;
  await api('/api/v5/qc-review/save', { method: 'POST', body: saveBody({ change_type: 'modify_finding' }) });
  const b = (await api('/api/v5/qc-review/stats')).body;
  assert.deepEqual(Object.keys(b), ['total', 'this_week', 'passed', 'by_change_type']);
  assert.equal(b.total, a.total + 1);
  assert.equal(b.this_week, a.this_week + 1);
  assert.equal(b.passed, a.passed + 1);
  assert.equal(b.by_change_type.modify_finding, (a.by_change_type.modify_finding ?? 0) + 1);
});

test('scripted faults: HTTP statuses, an error without a message, no done, events after done, unknown kinds', async () => {
  assert.equal(await fault({ route: 'save', status: 500 }), 200);
  assert.deepEqual(await api('/api/v5/qc-review/save', { method: 'POST', body: saveBody() }), { status: 500, body: { detail: 'Scripted failure' } });
  assert.equal((await api('/api/v5/qc-review/save', { method: 'POST', body: saveBody() })).status, 200, 'once');
  await fault({ route: 'edit-report-stream', status: 429, body: { detail: 'Slow down' } });
  assert.deepEqual(await events(edit('add x')), { status: 429, body: { detail: 'Slow down' } });

  const kinds = async (preset) => {
    await fault({ route: 'edit-report-stream', preset });
    return (await events(edit('add a nodule'))).map((e) => e.event + (e.message ? `:${e.message}` : ''));
  };
  assert.deepEqual(await kinds('error_no_message'), ['request_id', 'change_analysis', 'error']);
  assert.deepEqual(await kinds('error'), ['request_id', 'change_analysis', 'error:QC pipeline failed']);
  assert.deepEqual(await kinds('no_done'), ['request_id', 'change_analysis', 'section_complete']);
  assert.deepEqual(await kinds('after_done'), ['request_id', 'change_analysis', 'section_complete', 'done', 'section_complete', 'error:late']);
  assert.deepEqual((await kinds('unknown_kinds')).filter((k) => !['heartbeat', 'interrupt'].includes(k)), ['request_id', 'change_analysis', 'section_complete', 'done']);
  assert.equal(await fault({ route: 'nowhere' }), 422);
  assert.equal(await fault({ route: 'save', status: 200 }), 422);
});

test('a silent stream holds the connection open until the caller leaves', async () => {
  await fault({ route: 'edit-report-stream', preset: 'silence' });
  const ac = new AbortController();
  const r = await fetch(`${s.urls.backend}/api/v5/qc-review/edit-report-stream`, {
    method: 'POST', signal: ac.signal,
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${tokens.qc_reviewer}` },
    body: JSON.stringify(edit('add a nodule')),
  });
  const reader = r.body.getReader();
  const first = new TextDecoder().decode((await reader.read()).value);
  assert.match(first, /"request_id"/);
  const next = await Promise.race([reader.read().then(() => 'more'), new Promise((res) => setTimeout(() => res('silent'), 300))]);
  assert.equal(next, 'silent');
  ac.abort();
});

test('a paced stream waits delayMs before each of its events, as a back-end at work does', async () => {
  await fault({ route: 'edit-report-stream', delayMs: 250 });
  const started = Date.now();
  const paced = await events(edit('add a nodule'));
  assert.deepEqual(paced.map((e) => e.event), ['request_id', 'change_analysis', 'section_complete', 'done']);
  assert.ok(Date.now() - started >= 4 * 250, `${Date.now() - started} ms`);
  const next = Date.now();
  await events(edit('add a nodule'));
  assert.ok(Date.now() - next < 4 * 250, 'once');
});

// Last: a reset empties the store this file's other tests read.
test('a reset empties the reviews of every user and drops pending faults; saving works again after it', async () => {
  await api('/api/v5/qc-review/save', { method: 'POST', body: saveBody() });
  await api('/api/v5/qc-review/save', { method: 'POST', role: 'admin', body: saveBody() });
  await fault({ route: 'save', status: 500 });
  const root = s.urls.backend.replace(/\/agentic$/, '');
  assert.equal((await fetch(`${root}/__control/reset`, { method: 'POST' })).ok, true);
  assert.equal(s.backend.db.prepare('SELECT COUNT(*) AS n FROM qc_reviews').get().n, 0);
  for (const role of ['qc_reviewer', 'admin']) {
    assert.deepEqual((await api('/api/v5/qc-review/history', { role })).body, { items: [], total: 0 });
    assert.equal((await api('/api/v5/qc-review/stats', { role })).body.total, 0);
  }
  const saved = await api('/api/v5/qc-review/save', { method: 'POST', body: saveBody() });
  assert.equal(saved.status, 200, 'the scripted failure went with the reset');
  assert.deepEqual((await api('/api/v5/qc-review/history')).body.items.map((i) => i.id), [saved.body.id]);
});
