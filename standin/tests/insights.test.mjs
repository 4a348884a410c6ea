// Contract of the stand-in's insights family: admin only, figures computed from the seeded data
// set and consistent with each other, the drill-downs, and the scripted slow and failed answers.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { launchSeeded, resetBackend } from './seeded.mjs';
import { seedUsers } from '../seed.mjs';

let s, tokens;
before(async () => ({ s, tokens } = await launchSeeded(['radiologist', 'qc_reviewer', 'admin'])));
after(() => s.stop());
beforeEach(() => fetch(`${s.urls.backend}/api/test/faults/insights/clear`, { method: 'POST' }));

const api = async (path, role = 'admin') => {
  const r = await fetch(`${s.urls.backend}/api/v5/insights${path}`, { headers: { Authorization: `Bearer ${tokens[role]}` } });
  return { status: r.status, body: await r.json() };
};
const QC_EMAIL = seedUsers.find((u) => u.role === 'qc_reviewer').email;
const fault = (body) =>
  fetch(`${s.urls.backend}/api/test/faults/insights`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) }).then((r) => r.status);
const ALL = [
  '/clickhouse/kpis', '/clickhouse/leaderboard?days=7&limit=30', '/clickhouse/hourly?days=1', '/tessaly/kpis', '/tessaly/users', '/tessaly/adoption',
  '/tessaly/change-types', '/tessaly/heatmap', '/tessaly/critic-failures?days=30&limit=10', '/fidelity', '/impact/team', '/impact/per-user',
  '/impact/trend/rohan.das%40dravik.test?weeks_back=13', '/tessaly/user/rohan.das%40dravik.test',
];

test('only the admin reaches the family; others get 403, no token 401', async () => {
  for (const p of ALL) {
    assert.equal((await api(p)).status, 200, p);
    assert.equal((await api(p, 'radiologist')).status, 403, p);
    assert.equal((await api(p, 'qc_reviewer')).status, 403, p);
  }
  assert.equal((await fetch(`${s.urls.backend}/api/v5/insights/fidelity`)).status, 401);
});

test('the reviews figures agree with each other', async () => {
  const kpis = (await api('/tessaly/kpis')).body;
  const users = (await api('/tessaly/users')).body.items;
  const types = (await api('/tessaly/change-types')).body.items;
  const heat = (await api('/tessaly/heatmap')).body;
  const adoption = (await api('/tessaly/adoption')).body.items;
  const sum = (xs, k) => xs.reduce((t, x) => t + x[k], 0);
  assert.ok(kpis.tessaly_total > 500, 'several weeks of reviews');
  assert.equal(sum(users, 'reviews'), kpis.tessaly_total);
  assert.equal(sum(types, 'count'), kpis.tessaly_total);
  assert.equal(heat.grid.flat().reduce((t, n) => t + n, 0), kpis.tessaly_total);
  assert.equal(heat.max_count, Math.max(...heat.grid.flat()));
  assert.deepEqual([heat.days.length, heat.hours.length, heat.grid[0].length], [7, 24, 24]);
  assert.equal(sum(adoption, 'reviews'), kpis.tessaly_total);
  assert.ok(adoption.length >= 8 && adoption.every((w) => /^\d{4}-\d{2}-\d{2}$/.test(w.week)));
  assert.equal(kpis.lifetime_users, users.length);
  assert.ok(kpis.tessaly_week <= kpis.tessaly_month && kpis.tessaly_month <= kpis.tessaly_total);
});

test('the QC team figures: a dozen users, the leaderboard limited and ordered, hourly buckets', async () => {
  const lb = (await api('/clickhouse/leaderboard?days=30&limit=50')).body.items;
  assert.equal(lb.length, 12);
  assert.ok(lb.some((r) => r.name === null), 'one user without a name');
  assert.deepEqual(lb.map((r) => r.reports), [...lb.map((r) => r.reports)].sort((a, b) => b - a));
  assert.equal((await api('/clickhouse/leaderboard?days=7&limit=3')).body.items.length, 3);
  const month = (await api('/clickhouse/kpis')).body.qc_month;
  assert.equal(lb.reduce((t, r) => t + r.reports, 0), month);
  assert.equal((await api('/clickhouse/hourly?days=2')).body.items.length, 48);
  assert.equal((await api('/clickhouse/leaderboard?days=abc')).status, 422);
});

test('impact: bridged and unmatched add up, tiers add up, deltas are baseline minus after', async () => {
  const team = (await api('/impact/team')).body;
  const rows = (await api('/impact/per-user')).body.items;
  assert.equal(team.matched_count + team.unmatched_count, team.total_tessaly_reviews);
  assert.equal(team.tier1_count + team.tier2_count, team.matched_count);
  assert.equal(rows.reduce((t, r) => t + r.bridged_count, 0), team.matched_count);
  assert.ok(team.minutes_saved_per_report > 0, 'the assisted reports are quicker');
  for (const r of rows) {
    assert.equal(r.tier1_count + r.tier2_count, r.bridged_count);
    if (r.delta_min !== null) assert.ok(Math.abs(r.delta_min - (r.baseline_median_min - r.after_median_min)) < 0.11, r.email);
  }
  assert.ok(rows.some((r) => r.bridged_count < 5), 'a low-sample user');
});

test('fidelity: verdicts sum to the compared reviews, per user sums to the team', async () => {
  const f = (await api('/fidelity')).body;
  const sum = Object.values(f.team.verdict_breakdown).reduce((t, n) => t + n, 0);
  assert.equal(sum, f.n_compared);
  assert.equal(f.per_user.reduce((t, u) => t + u.n_compared, 0), f.n_compared);
  assert.equal(f.n_compared, (await api('/impact/team')).body.matched_count);
  assert.ok(Object.keys(f.team.verdict_breakdown).length >= 4);
});

test('drill-downs: a user history, a review, its comparison only when bridged; unknown → 404', async () => {
  const u = (await api('/tessaly/user/rohan.das%40dravik.test')).body;
  assert.equal(u.summary.total_reviews, u.reviews.length);
  const bridged = u.reviews.find((r) => r.ch_report_id);
  const unbridged = u.reviews.find((r) => !r.ch_report_id);
  const detail = (await api(`/review/${encodeURIComponent(bridged.id)}`)).body;
  assert.equal(detail.qc_user_email, 'rohan.das@dravik.test');
  assert.equal(detail.bridge.ch_report_id, bridged.ch_report_id);
  assert.ok(Array.isArray(detail.iterations) && Array.isArray(detail.audit_events) && Array.isArray(detail.edited_sections));
  const cmp = (await api(`/review/${encodeURIComponent(bridged.id)}/comparison`)).body;
  assert.ok(cmp.similarity_overall >= 0 && cmp.similarity_overall <= 1);
  assert.equal(cmp.char_diff, cmp.submitted_chars - cmp.tessaly_chars);
  assert.equal((await api(`/review/${encodeURIComponent(unbridged.id)}/comparison`)).status, 404);
  assert.equal((await api('/review/nope')).status, 404);
  assert.equal((await api('/tessaly/user/nobody%40x.test')).status, 404);
  const trend = (await api('/impact/trend/rohan.das%40dravik.test?weeks_back=13')).body;
  assert.equal(trend.series.length, 13);
  assert.equal(trend.first_tessaly_use, u.active_since);
});

test('scripted faults: a failure once, then a slow answer', async () => {
  assert.equal(await fault({ route: 'fidelity', status: 500 }), 200);
  assert.deepEqual(await api('/fidelity'), { status: 500, body: { detail: 'Scripted failure' } });
  assert.equal((await api('/fidelity')).status, 200);
  await fault({ route: 'impact/team', delayMs: 400 });
  const t0 = Date.now();
  assert.equal((await api('/impact/team')).status, 200);
  assert.ok(Date.now() - t0 >= 380);
  await fault({ route: 'clickhouse/kpis', answer: { qc_week: 'x' } });
  assert.deepEqual((await api('/clickhouse/kpis')).body, { qc_week: 'x' });
  assert.equal(await fault({ route: 'nope' }), 422);
});

test('a data set laid again replaces what the figures were computed from', async () => {
  const { layInsights } = await import('../backend/routes/insights.mjs');
  const { insightUsersOfSize } = await import('../backend/seedInsights.mjs');
  const before = (await api('/tessaly/users')).body.items.map((u) => u.email);
  assert.ok(before.includes('rohan.das@dravik.test'));
  const team = insightUsersOfSize(20);
  try {
    layInsights(s.backend.db, { users: team }, { replace: true });
    const users = (await api('/tessaly/users')).body.items.map((u) => u.email).sort();
    const kpis = (await api('/tessaly/kpis')).body;
    const expected = s.backend.db.prepare('SELECT COUNT(*) AS n FROM qc_reviews').get().n;
    assert.equal(kpis.tessaly_total, expected);
    // The new team, and the QC reviewer whose reviews were saved through the QC pages.
    const laid = users.filter((e) => e !== QC_EMAIL);
    assert.ok(laid.length > 10 && laid.every((e) => team.some((u) => u.email === e)), 'only the new team');
    assert.equal((await api('/impact/per-user')).body.items.length, users.length);
    assert.equal((await api('/tessaly/user/rohan.das%40dravik.test')).status, 404);
  } finally {
    layInsights(s.backend.db, {}, { replace: true });
  }
});

test('a review the QC reviewer saves is counted at once and opens for the admin, from the same store', async () => {
  const [kpis, users, types] = await Promise.all(['/tessaly/kpis', '/tessaly/users', '/tessaly/change-types'].map(async (p) => (await api(p)).body));
  const mine = users.items.find((u) => u.email === QC_EMAIL);
  assert.ok(mine, 'the seeded reviewer\'s stored reviews are on the list');
  const save = await fetch(`${s.urls.backend}/api/v5/qc-review/save`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${tokens.qc_reviewer}` },
    body: JSON.stringify({
      source_report: 'FINDINGS:\nLungs are clear.',
      original_source_report: 'FINDINGS:\nLungs are clear.',
      edited_report: 'FINDINGS:\nLungs are clear. A 4 mm nodule in the left lower lobe.',
      edited_sections: [{ name: 'FINDINGS', body: 'Lungs are clear. A 4 mm nodule in the left lower lobe.', changed: true }],
      iterations: [{ index: 1, correction: 'Add a 4 mm left lower lobe nodule.' }, { index: 2, correction: 'Keep it.' }],
      edit_dictation: 'Add a 4 mm left lower lobe nodule.',
      change_type: 'zz_new_kind',
      execution_path: 'surgical',
      critic_passed: false,
      critic_issues: ['Impression does not mention the new finding'],
      rejected_sections: [],
    }),
  });
  assert.equal(save.status, 200);
  const { id } = await save.json();

  const after = (await api('/tessaly/kpis')).body;
  assert.equal(after.tessaly_total, kpis.tessaly_total + 1);
  assert.equal(after.tessaly_today, kpis.tessaly_today + 1);
  assert.equal((await api('/tessaly/users')).body.items.find((u) => u.email === QC_EMAIL).reviews, mine.reviews + 1);
  assert.deepEqual((await api('/tessaly/change-types')).body.items.find((t) => t.change_type === 'zz_new_kind'), { change_type: 'zz_new_kind', count: 1 });
  assert.equal(types.items.some((t) => t.change_type === 'zz_new_kind'), false);
  const failures = (await api('/tessaly/critic-failures?days=1&limit=10')).body;
  assert.ok(failures.top_reasons.some((r) => r.reason === 'Impression does not mention the new finding' && r.count_failed >= 1));

  const user = (await api(`/tessaly/user/${encodeURIComponent(QC_EMAIL)}`)).body;
  assert.equal(user.reviews[0].id, String(id));
  assert.equal(user.reviews[0].iterations, 2);
  const review = await api(`/review/${id}`);
  assert.equal(review.status, 200);
  assert.equal(review.body.qc_user_email, QC_EMAIL);
  assert.match(review.body.edited_report, /4 mm nodule/);
  assert.equal((await api(`/review/${id}/comparison`)).status, 404, 'not bridged to a submitted report');
  // Not bridged: counted among the unmatched.
  const impact = (await api('/impact/per-user')).body.items.find((u) => u.email === QC_EMAIL);
  assert.equal(impact.tessaly_reviews, mine.reviews + 1);
  assert.equal(impact.bridged_count, 0);
});

test('the figures agree with a plain reading of the stored rows: medians, baselines, critic reasons, fidelity', async () => {
  const db = s.backend.db;
  const minutes = (r) => (Date.parse(r.qc_submit_at) - Date.parse(r.rad_submit_at)) / 60000;
  const median = (xs) => {
    const v = [...xs].sort((a, b) => a - b);
    return v.length === 0 ? null : v.length % 2 ? v[v.length >> 1] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
  };
  const near = (a, b, what) => assert.ok(a === b || Math.abs(a - b) < 0.051, `${what}: ${a} vs ${b}`);
  const reports = db.prepare('SELECT * FROM insight_reports').all();
  const since = Date.now() - 30 * 86400000;
  for (const item of (await api('/clickhouse/leaderboard?days=30&limit=50')).body.items) {
    const mine = reports.filter((r) => r.email === item.email && Date.parse(r.qc_submit_at) >= since);
    assert.equal(item.reports, mine.length, item.email);
    near(item.median_minutes, median(mine.map(minutes)), item.email);
  }

  const reviews = db.prepare('SELECT q.*, u.email FROM qc_reviews q JOIN users u ON u.firebase_uid = q.user_id').all();
  const byId = new Map(reports.map((r) => [r.id, r]));
  for (const row of (await api('/impact/per-user')).body.items) {
    const own = reviews.filter((r) => r.email === row.email);
    const first = Date.parse(own.map((r) => r.created_at).sort()[0] + 'Z');
    const before = reports.filter((r) => r.email === row.email && Date.parse(r.qc_submit_at) < first).map(minutes);
    const after = own.filter((r) => byId.has(r.ch_report_id)).map((r) => minutes(byId.get(r.ch_report_id)));
    assert.equal(row.bridged_count, after.length, row.email);
    near(row.baseline_median_min, median(before), `${row.email} baseline`);
    near(row.after_median_min, median(after), `${row.email} after`);
  }

  const window = new Date(since).toISOString().replace('Z', '');
  const reasons = new Map();
  for (const r of reviews.filter((x) => x.created_at >= window)) {
    for (const issue of JSON.parse(r.request).critic_issues ?? []) {
      const reason = typeof issue === 'string' ? issue : (issue.detail ?? JSON.stringify(issue));
      const c = reasons.get(reason) ?? { count: 0, failed: 0 };
      reasons.set(reason, { count: c.count + 1, failed: c.failed + (r.critic_passed ? 0 : 1) });
    }
  }
  const failures = (await api('/tessaly/critic-failures?days=30&limit=100')).body.top_reasons;
  assert.deepEqual(
    failures.map((f) => [f.reason, f.count, f.count_failed]),
    [...reasons].map(([reason, c]) => [reason, c.count, c.failed]).sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : 1)),
  );

  // One user's fidelity entry against the comparisons of their bridged reviews, one by one.
  const history = (await api('/tessaly/user/rohan.das%40dravik.test')).body.reviews.filter((r) => r.ch_report_id);
  const compared = await Promise.all(history.map(async (r) => (await api(`/review/${r.id}/comparison`)).body));
  const entry = (await api('/fidelity')).body.per_user.find((u) => u.email === 'rohan.das@dravik.test');
  assert.equal(entry.n_compared, compared.length);
  near(entry.avg_similarity_pct, (100 * compared.reduce((t, c) => t + c.similarity_overall, 0)) / compared.length, 'fidelity');
  const asIs = compared.filter((c) => c.verdict === 'near_identical').length;
  near(entry.pct_submitted_asis, (100 * asIs) / compared.length, 'as-is');
});

test('after a reset the figures are counted again from what is stored', async () => {
  await resetBackend(s);
  const kpis = (await api('/tessaly/kpis')).body;
  const users = (await api('/tessaly/users')).body.items;
  const stored = s.backend.db.prepare('SELECT COUNT(*) AS n FROM qc_reviews').get().n;
  assert.equal(kpis.tessaly_total, stored);
  assert.equal(users.reduce((t, u) => t + u.reviews, 0), stored);
  assert.equal((await api('/tessaly/adoption')).body.items.reduce((t, w) => t + w.reviews, 0), stored);
  const team = (await api('/impact/team')).body;
  assert.equal(team.total_tessaly_reviews, stored);
  assert.equal((await api('/fidelity')).body.n_compared, team.matched_count);
});
