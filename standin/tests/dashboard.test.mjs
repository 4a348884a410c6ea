// Contract of the dashboard statistics and the seeded report archive, over loopback HTTP.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchSeeded, backendCall, resetBackend } from './seeded.mjs';
import { seedUsers } from '../seed.mjs';

let s, rad, qc;
before(async () => ({ s, tokens: { radiologist: rad, qc_reviewer: qc } } = await launchSeeded(['radiologist', 'qc_reviewer'])));
after(() => s.stop());

const DAY = 86400000;
const radiologist = seedUsers.find((u) => u.role === 'radiologist');

const api = (path, { token = rad, ...opts } = {}) => backendCall(s, path, { token, ...opts });
const stats = async (token = rad) => {
  const r = await api('/api/v2/dashboard/stats', { token });
  assert.equal(r.status, 200);
  return r.body;
};
const reset = () => resetBackend(s);

async function allReports(token = rad) {
  const out = [];
  for (let page = 1; ; page++) {
    const { body } = await api(`/api/v2/reports?page=${page}&page_size=100`, { token });
    out.push(...body.reports);
    if (page >= body.pagination.total_pages) return out;
  }
}

// The figures worked out from the report list, independently of the stand-in's own code.
function expectedFigures(reports, now = Date.now()) {
  const today = Math.floor(now / DAY);
  const ago = (r) => today - Math.floor(Date.parse(`${r.created_at}Z`) / DAY);
  const daily = [6, 5, 4, 3, 2, 1, 0].map((d) => reports.filter((r) => ago(r) === d).length);
  const thisWeek = daily.reduce((a, b) => a + b, 0);
  const prev = reports.filter((r) => ago(r) >= 7 && ago(r) < 14).length;
  return { totalReports: reports.length, dailyReportCounts: daily, reportsThisWeek: thisWeek, reportsPrevWeek: prev, weekOverWeekPct: prev === 0 ? null : Math.round(((thisWeek - prev) / prev) * 1000) / 10 };
}

test('the seeded radiologist starts with an archive of weeks of reports across five modalities, some in several versions', async () => {
  const reports = await allReports();
  assert.ok(reports.length >= 40, `${reports.length} reports`);
  const now = Date.now();
  const times = reports.map((r) => Date.parse(`${r.created_at}Z`));
  assert.ok(times.every((t) => t < now), 'nothing after the seed time');
  assert.ok(now - Math.min(...times) > 21 * DAY, 'the archive spans several weeks');
  assert.ok(times.some((t) => now - t < 7 * DAY), 'and reaches into this week');

  const figures = await stats();
  assert.deepEqual(figures.modalityMix.map((m) => m.modality).sort(), ['CT', 'MRI', 'NM', 'US', 'XR']);
  assert.equal(figures.modalityMix.reduce((a, m) => a + m.count, 0), reports.length);

  const several = reports.filter((r) => r.latest_version.version_number > 1);
  assert.ok(several.length >= 5, `${several.length} reports with several versions`);
  const versions = await api(`/api/v2/reports/${several[0].report_id}/versions?limit=5`);
  assert.equal(versions.body.total_versions, several[0].latest_version.version_number);
  for (const r of reports.slice(0, 10)) {
    const text = r.latest_version.restructure_report;
    assert.ok(text.startsWith(`${r.title.toUpperCase()}\n\nHISTORY:\n`), text);
    for (const header of ['TECHNIQUE:', 'OBSERVATIONS:', 'IMPRESSION:', 'ADVICE:']) assert.ok(text.includes(`\n\n${header}\n`), header);
    assert.ok(r.transcript.length > 0);
    assert.ok(Array.isArray(r.latest_version.diagnosis_tags));
  }
  assert.ok(reports.some((r) => r.latest_version.version_label === 'Final'));
  assert.ok(reports.some((r) => r.latest_version.version_label === null));
});

test('the statistics are the stored reports counted: totals, the last 7 days oldest first, the week before, newest five', async () => {
  const reports = await allReports();
  const figures = await stats();
  assert.deepEqual(Object.keys(figures), [
    'totalTemplates', 'totalMacros', 'totalReports', 'totalObviousFindings', 'recentReports', 'dailyReportCounts',
    'reportsThisWeek', 'reportsPrevWeek', 'weekOverWeekPct', 'modalityMix',
  ]);
  assert.deepEqual(
    { totalReports: figures.totalReports, dailyReportCounts: figures.dailyReportCounts, reportsThisWeek: figures.reportsThisWeek, reportsPrevWeek: figures.reportsPrevWeek, weekOverWeekPct: figures.weekOverWeekPct },
    expectedFigures(reports),
  );
  // The radiologist's own active templates and the active system ones.
  const activeTemplates = async (path) => (await api(`${path}?is_active=true&page_size=1`)).body.pagination.total;
  assert.equal(figures.totalTemplates, (await activeTemplates('/api/v2/templates')) + (await activeTemplates('/api/v2/templates/system')));
  assert.deepEqual(figures.recentReports.map((r) => r.report_id), reports.slice(0, 5).map((r) => r.report_id));
  const counts = figures.modalityMix.map((m) => m.count);
  assert.deepEqual(counts, [...counts].sort((a, b) => b - a), 'largest first');

  // A new report counts today and leads the recent ones.
  const made = await api('/api/v2/reports', { method: 'POST', body: { title: 'X-Ray Chest', transcript: 'chest x ray', restructure_report: 'X-RAY CHEST' } });
  assert.equal(made.status, 201);
  const after = await stats();
  assert.equal(after.totalReports, figures.totalReports + 1);
  assert.equal(after.dailyReportCounts[6], figures.dailyReportCounts[6] + 1);
  assert.equal(after.reportsThisWeek, figures.reportsThisWeek + 1);
  assert.equal(after.recentReports[0].report_id, made.body.report_id);
  assert.equal(after.modalityMix.find((m) => m.modality === 'XR').count, figures.modalityMix.find((m) => m.modality === 'XR').count + 1);
});

test("each user's figures are their own; no token or a bad one is refused", async () => {
  const mine = await stats(qc);
  assert.equal(mine.totalReports, 0);
  assert.deepEqual(mine.dailyReportCounts, [0, 0, 0, 0, 0, 0, 0]);
  assert.deepEqual(mine.modalityMix, []);
  assert.deepEqual(mine.recentReports, []);
  assert.equal(mine.weekOverWeekPct, null);
  assert.equal((await api('/api/v2/dashboard/stats', { token: null })).status, 401);
  assert.equal((await api('/api/v2/dashboard/stats', { token: `${rad}x` })).status, 401);
});

test('after a reset the archive is empty; without a previous week the change is null; the archive can be laid again', async () => {
  await reset();
  const empty = await stats();
  assert.equal(empty.totalReports, 0);
  await api('/api/v2/reports', { method: 'POST', body: { title: 'CT Brain Plain', transcript: 't', restructure_report: 'CT BRAIN PLAIN' } });
  const one = await stats();
  assert.deepEqual(one.dailyReportCounts, [0, 0, 0, 0, 0, 0, 1]);
  assert.equal(one.reportsPrevWeek, 0);
  assert.equal(one.weekOverWeekPct, null);
  assert.deepEqual(one.modalityMix, [{ modality: 'CT', count: 1 }]);

  const seed = (body, raw) => api('/api/test/archive/seed', { token: null, method: 'POST', body, raw });
  assert.equal((await seed(null, '{"uid":')).status, 400);
  assert.equal((await seed({ uid: 'nobody' })).status, 422);
  assert.equal((await seed({ uid: radiologist.uid, count: 0 })).status, 422);
  assert.equal((await seed({ uid: radiologist.uid, count: 20001 })).status, 422);
  const laid = await seed({ uid: radiologist.uid });
  assert.equal(laid.status, 200);
  const reports = await allReports();
  assert.equal(reports.length, 1 + laid.body.created);
  const figures = await stats();
  assert.deepEqual({ ...expectedFigures(reports), modalities: figures.modalityMix.length }, { ...pick(figures), modalities: 5 });
});

const pick = (f) => ({ totalReports: f.totalReports, dailyReportCounts: f.dailyReportCounts, reportsThisWeek: f.reportsThisWeek, reportsPrevWeek: f.reportsPrevWeek, weekOverWeekPct: f.weekOverWeekPct });
