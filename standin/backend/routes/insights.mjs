// "/api/v5/insights": the administrators' figures. The reporting system's side ("clickhouse",
// and the reports the reviews are bridged to) is the seeded data set (backend/seedInsights.mjs);
// the reviews made with the assistant are the QC reviews this back-end stores (routes/qc.mjs),
// the seed's among them, and every figure over them is counted in SQL as it stands.
// The server lets only admin in. Tests script faults through POST /api/test/faults/insights:
//   { route: "fidelity" | "impact/team" | ... | "review" | "review/comparison" | "tessaly/user" | "impact/trend",
//     times?: 1, status?: 4xx/5xx (answered with body? or {detail: "Scripted failure"}),
//     delayMs?: the answer waits this long (up to 60 s), answer?: answered in place of the figures }
import { HttpError } from '../../lib/service.mjs';
import { intQuery } from '../router.mjs';
import { scriptedFaults } from '../scriptedFaults.mjs';
import { nowStamp, parseColumn } from '../db.mjs';
import { qcReviewStore } from './qc.mjs';
import { seedInsights } from '../../seed.mjs';

const BASE = '/api/v5/insights';
const HOUR = 3600000;
const DAY = 24 * HOUR;
const IST = 5.5 * HOUR;
const DAYS = ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'];

const SCHEMA = `
CREATE TABLE IF NOT EXISTS insight_reports (
  id TEXT PRIMARY KEY, order_id TEXT, facilitator_id INTEGER NOT NULL, email TEXT NOT NULL,
  rad_submit_at TEXT NOT NULL, qc_submit_at TEXT NOT NULL, accepted INTEGER NOT NULL, patient_id TEXT, submitted_text TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS insight_reports_email ON insight_reports (email, qc_submit_at);
CREATE TABLE IF NOT EXISTS insight_people (email TEXT PRIMARY KEY, name TEXT, facilitator_id INTEGER);
CREATE INDEX IF NOT EXISTS users_email ON users (email);
-- The stored QC reviews with their reviewer's e-mail: what every Tessaly figure reads.
CREATE VIEW IF NOT EXISTS tessaly_reviews AS
  SELECT q.id, u.email, q.created_at, q.change_type, q.execution_path, q.iterations, q.critic_passed, q.escalated,
         q.ch_report_id, q.bridge_tier, q.bridge_patient_id AS patient_id, q.request
  FROM qc_reviews q JOIN users u ON u.firebase_uid = q.user_id;
`;
const ROUTES = [
  'clickhouse/kpis', 'clickhouse/leaderboard', 'clickhouse/hourly', 'tessaly/kpis', 'tessaly/users', 'tessaly/adoption',
  'tessaly/change-types', 'tessaly/heatmap', 'tessaly/critic-failures', 'tessaly/user', 'review', 'review/comparison',
  'fidelity', 'impact/team', 'impact/per-user', 'impact/trend',
];

const ms = (t) => Date.parse(t);
const round = (v, d = 1) => (v === null || Number.isNaN(v) ? null : Math.round(v * 10 ** d) / 10 ** d);
const median = (xs) => {
  if (xs.length === 0) return null;
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const pct = (n, d) => (d > 0 ? round((100 * n) / d) : null);
const minutesOf = (r) => (ms(r.qc_submit_at) - ms(r.rad_submit_at)) / 60000;
const istMidnight = (now) => Math.floor((now + IST) / DAY) * DAY - IST;
// Monday of the IST week, as a date text.
const weekOf = (t) => {
  const local = ms(t) + IST;
  const day = (new Date(local).getUTCDay() + 6) % 7;
  return new Date(Math.floor(local / DAY) * DAY - day * DAY).toISOString().slice(0, 10);
};

// Word-multiset overlap (Dice), 0 to 1; two empty texts are identical.
function similarity(a, b) {
  const wa = a.toLowerCase().match(/[\p{L}\p{N}]+/gu) ?? [];
  const wb = b.toLowerCase().match(/[\p{L}\p{N}]+/gu) ?? [];
  if (wa.length + wb.length === 0) return 1;
  const counts = new Map();
  for (const w of wa) counts.set(w, (counts.get(w) ?? 0) + 1);
  let common = 0;
  for (const w of wb) {
    const n = counts.get(w) ?? 0;
    if (n > 0) {
      common++;
      counts.set(w, n - 1);
    }
  }
  return (2 * common) / (wa.length + wb.length);
}
const verdictOf = (s) => (s >= 0.97 ? 'near_identical' : s >= 0.85 ? 'minor_edits' : s >= 0.6 ? 'moderate_edits' : s >= 0.3 ? 'heavy_edits' : 'rewritten');
const sectionsOf = (text) => {
  const out = {};
  for (const block of text.split(/\n\n+/)) {
    const m = /^([A-Z][A-Z ]+):\n?([\s\S]*)$/.exec(block.trim());
    if (m) out[m[1]] = m[2].trim();
  }
  return out;
};

// The people of the laid data set are users of this back-end (QC reviewers) under these ids.
const LAID_UID = 'dravik-';
const laidUid = (facilitatorId) => `${LAID_UID}${facilitatorId}`;
const stamp = (t) => new Date(t).toISOString().replace('Z', '');

// Bumped whenever the data set is laid again: the reporting system's rows are read once per laying.
let laid = 0;

/**
 * Lays the insights data set into `db` (its tables must exist): the reporting system's reports,
 * its people as QC reviewers, and their reviews stored as QC reviews. `replace` first clears what
 * an earlier laying put there (reviews saved through the QC pages stay). Options go to
 * seedInsights (a load run passes a larger team as `users`).
 */
export function layInsights(db, options = {}, { replace = false } = {}) {
  laid++;
  const insReport = db.prepare(
    'INSERT INTO insight_reports VALUES (@id, @order_id, @facilitator_id, @email, @rad_submit_at, @qc_submit_at, @accepted, @patient_id, @submitted_text)',
  );
  const insPerson = db.prepare('INSERT OR IGNORE INTO insight_people VALUES (?, ?, ?)');
  const insUser = db.prepare(
    "INSERT OR IGNORE INTO users (firebase_uid, name, email, specialization, region, role, preferences, created_at) VALUES (?, ?, ?, '', 'IN', 'qc_reviewer', '{}', ?)",
  );
  const storeReview = qcReviewStore(db);
  const uidOf = new Map();
  db.transaction(() => {
    if (replace) {
      db.prepare(`DELETE FROM qc_reviews WHERE user_id LIKE '${LAID_UID}%'`).run();
      db.prepare(`DELETE FROM users WHERE firebase_uid LIKE '${LAID_UID}%'`).run();
      db.exec('DELETE FROM insight_reports; DELETE FROM insight_people;');
    }
    seedInsights(
      {
        insertReport: (r) => insReport.run(r),
        insertReview: (r) =>
          storeReview(
            uidOf.get(r.email),
            stamp(r.created_at),
            { ...r.detail, change_type: r.change_type, execution_path: r.execution_path, critic_passed: !!r.critic_passed, escalated_to_full: !!r.escalated },
            r.detail.bridge,
          ),
        insertPerson: (u) => {
          insPerson.run(u.email, u.name, u.facilitatorId);
          uidOf.set(u.email, laidUid(u.facilitatorId));
          insUser.run(laidUid(u.facilitatorId), u.name ?? '', u.email, nowStamp());
        },
      },
      options,
    );
  })();
}

const MEDIAN_OF = (partition) => `
  SELECT ${partition} AS k, AVG(m) AS median FROM (
    SELECT ${partition}, m, ROW_NUMBER() OVER (PARTITION BY ${partition} ORDER BY m) AS rn, COUNT(*) OVER (PARTITION BY ${partition}) AS n FROM x
  ) WHERE rn IN ((n + 1) / 2, (n + 2) / 2) GROUP BY ${partition}`;
const MINUTES = '(julianday(c.qc_submit_at) - julianday(c.rad_submit_at)) * 1440';

export default function insights({ db, state }) {
  db.exec(SCHEMA);
  if (db.prepare('SELECT COUNT(*) AS n FROM insight_reports').get().n === 0) layInsights(db);
  // A reset empties the stored reviews and the users: the data set is laid again when next asked for.
  let stale = false;
  const fresh = () => {
    if (!stale) return;
    stale = false;
    layInsights(db, {}, { replace: true });
  };

  // Only laying the data set writes the reporting system's tables, so they are read once per laying.
  const cache = { laid: -1 };
  const cached = (key, read) => {
    if (cache.laid !== laid) Object.assign(cache, { laid, rows: {} });
    return (cache.rows[key] ??= read());
  };
  const reports = () => cached('reports', () => db.prepare('SELECT * FROM insight_reports').all());
  const people = () => cached('people', () => new Map(db.prepare('SELECT * FROM insight_people').all().map((p) => [p.email, p])));
  const reportById = db.prepare('SELECT * FROM insight_reports WHERE id = ?');
  const reviewById = db.prepare('SELECT * FROM tessaly_reviews WHERE id = ?');
  const all = (sql, args = {}) => db.prepare(sql).all(args);
  const one = (sql, args = {}) => db.prepare(sql).get(args);
  const nameOf = (email) => people().get(email)?.name ?? (one('SELECT name FROM users WHERE email = @email', { email })?.name || null);

  // The submitted report set against the review's edited text; a stored review never changes.
  const comparisons = new Map();
  function compare(review) {
    const key = `${laid}:${review.id}`;
    if (!comparisons.has(key)) comparisons.set(key, compareNow(review));
    return comparisons.get(key);
  }
  function compareNow(review) {
    const report = review.ch_report_id ? reportById.get(review.ch_report_id) : null;
    if (!report) return null;
    const detail = parseColumn(review.request, {});
    const mine = detail.edited_report ?? '';
    const theirs = report.submitted_text;
    const overall = similarity(mine, theirs);
    const a = sectionsOf(mine);
    const b = sectionsOf(theirs);
    const by_section = {};
    for (const name of [...new Set([...Object.keys(a), ...Object.keys(b)])]) {
      const x = a[name] ?? '';
      const y = b[name] ?? '';
      by_section[name] = { similarity: round(similarity(x, y), 4), tessaly_chars: x.length, submitted_chars: y.length, char_diff: y.length - x.length };
    }
    return {
      similarity_overall: round(overall, 4), verdict: verdictOf(overall), tessaly_chars: mine.length, submitted_chars: theirs.length,
      char_diff: theirs.length - mine.length, ch_report_id: report.id, ch_order_id: report.order_id, by_section,
      tessaly_full_text: mine, submitted_full_text: theirs, email: review.email,
    };
  }

  function fidelityOf(list) {
    const sum = (items) => {
      const by = {};
      for (const c of items) for (const [n, s] of Object.entries(c.by_section)) (by[n] ??= []).push(s.similarity);
      const verdicts = {};
      for (const c of items) verdicts[c.verdict] = (verdicts[c.verdict] ?? 0) + 1;
      return {
        n_compared: items.length,
        avg_similarity_pct: items.length ? round((100 * items.reduce((t, c) => t + c.similarity_overall, 0)) / items.length) : null,
        pct_submitted_asis: pct(verdicts.near_identical ?? 0, items.length),
        verdict_breakdown: verdicts,
        by_section: Object.fromEntries(Object.entries(by).map(([n, xs]) => [n, { n: xs.length, avg_similarity_pct: round((100 * xs.reduce((t, v) => t + v, 0)) / xs.length) }])),
      };
    };
    const team = sum(list);
    const byUser = new Map();
    for (const c of list) (byUser.get(c.email) ?? byUser.set(c.email, []).get(c.email)).push(c);
    return {
      n_compared: team.n_compared,
      team: { avg_similarity_pct: team.avg_similarity_pct, pct_submitted_asis: team.pct_submitted_asis, verdict_breakdown: team.verdict_breakdown, by_section: team.by_section },
      per_user: [...byUser].map(([email, items]) => ({ email, ...sum(items) })).map(({ verdict_breakdown, ...u }) => u),
    };
  }

  // Bridged reviews: a review matched to a report the reporting system holds.
  const BRIDGED = 'FROM tessaly_reviews r JOIN insight_reports c ON c.id = r.ch_report_id';

  // Per user: baseline = median minutes of the reports before the first review, after = of the bridged ones.
  function impactRows() {
    const users = all(`SELECT email, MIN(created_at) AS first, COUNT(*) AS n, SUM(critic_passed) AS passed, MAX(created_at) AS last
      FROM tessaly_reviews GROUP BY email ORDER BY MIN(id)`);
    const bridged = new Map(
      all(`SELECT r.email, COUNT(*) AS n, SUM(r.bridge_tier = 'tier1_patient_id') AS tier1, SUM(r.bridge_tier = 'tier2_time_window') AS tier2 ${BRIDGED} GROUP BY r.email`).map((b) => [b.email, b]),
    );
    const after = new Map(all(`WITH x AS (SELECT r.email, ${MINUTES} AS m ${BRIDGED}) ${MEDIAN_OF('email')}`).map((m) => [m.k, m.median]));
    const baseline = new Map(
      all(`WITH f AS (SELECT email, MIN(created_at) AS first FROM tessaly_reviews GROUP BY email),
        x AS (SELECT c.email, ${MINUTES} AS m FROM insight_reports c JOIN f ON f.email = c.email WHERE julianday(c.qc_submit_at) < julianday(f.first))
        ${MEDIAN_OF('email')}`).map((m) => [m.k, m.median]),
    );
    return users.map((u) => {
      const b = bridged.get(u.email);
      const before = baseline.get(u.email) ?? null;
      const assisted = after.get(u.email) ?? null;
      return {
        email: u.email, name: nameOf(u.email), tessaly_reviews: u.n, bridged_count: b?.n ?? 0, tier1_count: b?.tier1 ?? 0, tier2_count: b?.tier2 ?? 0,
        baseline_median_min: round(before), after_median_min: round(assisted),
        delta_min: before !== null && assisted !== null ? round(before - assisted) : null,
        critic_pass_pct: pct(u.passed, u.n), last_used_tessaly: u.last,
      };
    });
  }

  state.insightFaults ??= [];
  const faults = scriptedFaults(state.insightFaults, ROUTES);
  const route = (name, run) => ({
    roles: ['admin'],
    handler: async (ctx) => {
      fresh();
      const fault = faults.take(name);
      await faults.delay(fault, ctx.res);
      const failed = faults.failure(fault);
      if (failed) return failed;
      if (fault?.answer !== undefined) return { status: 200, body: fault.answer };
      return { status: 200, body: run(ctx, Date.now()) };
    },
  });

  // The most frequent change type of each e-mail (ties by name).
  const topChangeTypes = (where = '', args = {}) => {
    const top = new Map();
    for (const r of all(`SELECT email, change_type, COUNT(*) AS n FROM tessaly_reviews WHERE change_type IS NOT NULL ${where}
      GROUP BY email, change_type ORDER BY email, n DESC, change_type`, args)) {
      if (!top.has(r.email)) top.set(r.email, r.change_type);
    }
    return top;
  };
  const reviewId = (text) => (/^[1-9][0-9]{0,15}$/.test(text) ? Number(text) : null);

  return {
    reset() {
      stale = true;
      comparisons.clear();
    },
    routes: {
      [`GET ${BASE}/clickhouse/kpis`]: route('clickhouse/kpis', (ctx, now) => {
        const rows = reports();
        const since = (t0) => rows.filter((r) => ms(r.qc_submit_at) >= t0);
        const week = since(now - 7 * DAY);
        const lastHour = new Set(since(now - HOUR).map((r) => r.email));
        const today = new Set(since(istMidnight(now)).map((r) => r.email));
        return {
          qc_today: since(istMidnight(now)).length, qc_week: week.length, qc_month: since(now - 30 * DAY).length,
          median_minutes_per_report: round(median(week.map(minutesOf))), accept_rate_pct: pct(week.filter((r) => r.accepted).length, week.length),
          active_users_last_hour: lastHour.size, on_break_now: [...today].filter((e) => !lastHour.has(e)).length,
        };
      }),
      [`GET ${BASE}/clickhouse/leaderboard`]: route('clickhouse/leaderboard', (ctx, now) => {
        const days = intQuery(ctx.query, 'days', { min: 1, max: 365, fallback: 7 });
        const limit = intQuery(ctx.query, 'limit', { min: 1, max: 500, fallback: 50 });
        const ppl = people();
        const by = new Map();
        for (const r of reports()) if (ms(r.qc_submit_at) >= now - days * DAY) (by.get(r.email) ?? by.set(r.email, []).get(r.email)).push(r);
        const items = [...by].map(([email, rs]) => ({
          facilitator_id: rs[0].facilitator_id, name: ppl.get(email)?.name ?? null, email, reports: rs.length, median_minutes: round(median(rs.map(minutesOf))),
        }));
        return { items: items.sort((a, b) => b.reports - a.reports).slice(0, limit) };
      }),
      [`GET ${BASE}/clickhouse/hourly`]: route('clickhouse/hourly', (ctx, now) => {
        const days = intQuery(ctx.query, 'days', { min: 1, max: 30, fallback: 1 });
        const first = Math.floor(now / HOUR) * HOUR - (days * 24 - 1) * HOUR;
        const counts = new Array(days * 24).fill(0);
        for (const r of reports()) {
          const i = Math.floor((ms(r.qc_submit_at) - first) / HOUR);
          if (i >= 0 && i < counts.length) counts[i]++;
        }
        return { items: counts.map((count, i) => ({ hour: new Date(first + i * HOUR).toISOString(), count })) };
      }),
      [`GET ${BASE}/tessaly/kpis`]: route('tessaly/kpis', (ctx, now) => {
        const k = one(
          `SELECT COUNT(*) AS total, COALESCE(SUM(created_at >= @today), 0) AS today, COALESCE(SUM(created_at >= @week), 0) AS week,
             COALESCE(SUM(created_at >= @month), 0) AS month, COALESCE(SUM(critic_passed), 0) AS passed, AVG(iterations) AS iterations,
             COUNT(DISTINCT CASE WHEN created_at >= @week THEN email END) AS active_week, COUNT(DISTINCT email) AS lifetime
           FROM tessaly_reviews`,
          { today: stamp(istMidnight(now)), week: stamp(now - 7 * DAY), month: stamp(now - 30 * DAY) },
        );
        return {
          tessaly_today: k.today, tessaly_week: k.week, tessaly_month: k.month, tessaly_total: k.total, critic_pass_pct: pct(k.passed, k.total),
          avg_iterations: k.total ? round(k.iterations, 2) : null, active_users_week: k.active_week, lifetime_users: k.lifetime,
        };
      }),
      [`GET ${BASE}/tessaly/users`]: route('tessaly/users', (ctx, now) => {
        const top = topChangeTypes();
        const rows = all(
          `SELECT email, COUNT(*) AS reviews, SUM(created_at >= @week) AS reviews_week, AVG(iterations) AS iterations,
             SUM(critic_passed) AS passed, MAX(created_at) AS last_used
           FROM tessaly_reviews GROUP BY email ORDER BY MIN(id)`,
          { week: stamp(now - 7 * DAY) },
        );
        return {
          items: rows.map((r) => ({
            email: r.email, reviews: r.reviews, reviews_week: r.reviews_week, avg_iterations: round(r.iterations, 2),
            critic_pass_pct: pct(r.passed, r.reviews), top_change_type: top.get(r.email) ?? null, last_used: r.last_used,
          })),
        };
      }),
      [`GET ${BASE}/tessaly/adoption`]: route('tessaly/adoption', () => ({
        // Weeks start on the IST Monday.
        items: all(`SELECT date(created_at, '+330 minutes', '-6 days', 'weekday 1') AS week, COUNT(DISTINCT email) AS distinct_users, COUNT(*) AS reviews
          FROM tessaly_reviews GROUP BY week ORDER BY week`),
      })),
      [`GET ${BASE}/tessaly/change-types`]: route('tessaly/change-types', () => ({
        items: all(`SELECT COALESCE(change_type, 'unknown') AS change_type, COUNT(*) AS count FROM tessaly_reviews
          GROUP BY COALESCE(change_type, 'unknown') ORDER BY count DESC, change_type`),
      })),
      [`GET ${BASE}/tessaly/heatmap`]: route('tessaly/heatmap', () => {
        const grid = DAYS.map(() => new Array(24).fill(0));
        const cells = all(`SELECT (CAST(strftime('%w', created_at, '+330 minutes') AS INTEGER) + 6) % 7 AS d,
            CAST(strftime('%H', created_at, '+330 minutes') AS INTEGER) AS h, COUNT(*) AS n
          FROM tessaly_reviews GROUP BY d, h`);
        for (const c of cells) grid[c.d][c.h] = c.n;
        return { max_count: Math.max(0, ...grid.flat()), hours: [...Array(24).keys()], days: DAYS, grid };
      }),
      [`GET ${BASE}/tessaly/critic-failures`]: route('tessaly/critic-failures', (ctx, now) => {
        const days = intQuery(ctx.query, 'days', { min: 1, max: 365, fallback: 30 });
        const limit = intQuery(ctx.query, 'limit', { min: 1, max: 100, fallback: 20 });
        const since = { since: stamp(now - days * DAY), limit };
        const totals = one('SELECT COUNT(*) AS n, COALESCE(SUM(critic_passed = 0), 0) AS failed FROM tessaly_reviews WHERE created_at >= @since', since);
        const reasons = all(
          `SELECT reason, COUNT(*) AS count, SUM(critic_passed = 0) AS count_failed, MIN(sample) AS sample FROM (
             SELECT r.critic_passed, j.value AS sample,
               CASE WHEN j.type = 'text' THEN j.value ELSE COALESCE(json_extract(j.value, '$.detail'), j.value) END AS reason
             FROM tessaly_reviews r, json_each(r.request, '$.critic_issues') j WHERE r.created_at >= @since)
           GROUP BY reason ORDER BY count DESC, reason LIMIT @limit`,
          since,
        );
        return { window_days: days, reviews_failed: totals.failed, reviews_in_window: totals.n, top_reasons: reasons };
      }),
      [`GET ${BASE}/tessaly/user/:email`]: route('tessaly/user', (ctx, now) => {
        const email = ctx.params.email;
        const s = one(
          `SELECT COUNT(*) AS n, SUM(created_at >= @week) AS week, SUM(critic_passed) AS passed, AVG(iterations) AS iterations,
             MIN(created_at) AS first, MAX(created_at) AS last FROM tessaly_reviews WHERE email = @email`,
          { email, week: stamp(now - 7 * DAY) },
        );
        if (s.n === 0) throw new HttpError(404, 'No reviews for this user');
        const rows = all(
          `SELECT id, created_at, change_type, execution_path, iterations, critic_passed, escalated, patient_id, ch_report_id, bridge_tier,
             COALESCE(json_array_length(request, '$.rejected_sections'), 0) AS rejected,
             length(COALESCE(json_extract(request, '$.original_source_report'), json_extract(request, '$.source_report'), '')) AS source_chars,
             length(COALESCE(json_extract(request, '$.edited_report'), '')) AS edit_chars
           FROM tessaly_reviews WHERE email = @email ORDER BY created_at DESC, id DESC`,
          { email },
        );
        return {
          name: nameOf(email), facilitator_id: people().get(email)?.facilitator_id ?? null, active_since: s.first, last_used: s.last,
          summary: {
            total_reviews: s.n, reviews_week: s.week, critic_pass_pct: pct(s.passed, s.n), avg_iterations: round(s.iterations, 2),
            top_change_type: topChangeTypes('AND email = @email', { email }).get(email) ?? null,
          },
          reviews: rows.map((r) => ({
            id: String(r.id), created_at: r.created_at, change_type: r.change_type, execution_path: r.execution_path, iterations: r.iterations,
            rejected_sections: r.rejected, critic_passed: !!r.critic_passed, escalated_to_full: !!r.escalated,
            patient_id: r.patient_id, ch_report_id: r.ch_report_id, bridge_tier: r.bridge_tier, source_chars: r.source_chars, edit_chars: r.edit_chars,
          })),
        };
      }),
      [`GET ${BASE}/review/:id`]: route('review', (ctx) => {
        const id = reviewId(ctx.params.id);
        const r = id === null ? null : reviewById.get(id);
        if (!r) throw new HttpError(404, 'Review not found');
        const d = parseColumn(r.request, {});
        return {
          ...d, qc_user_email: r.email, created_at: r.created_at, change_type: r.change_type, execution_path: r.execution_path,
          critic_passed: !!r.critic_passed, escalated_to_full: !!r.escalated,
        };
      }),
      [`GET ${BASE}/review/:id/comparison`]: route('review/comparison', (ctx) => {
        const id = reviewId(ctx.params.id);
        const r = id === null ? null : reviewById.get(id);
        if (!r) throw new HttpError(404, 'Review not found');
        const c = compare(r);
        if (!c) throw new HttpError(404, 'Review is not bridged to a submitted report');
        const { email, ...body } = c;
        return body;
      }),
      [`GET ${BASE}/fidelity`]: route('fidelity', () => fidelityOf(all(`SELECT r.* ${BRIDGED} ORDER BY r.id`).map(compare).filter(Boolean))),
      [`GET ${BASE}/impact/team`]: route('impact/team', (ctx, now) => {
        const monthStart = new Date(new Date(now + IST).toISOString().slice(0, 8) + '01T00:00:00Z').getTime() - IST;
        const b = one(
          `SELECT COUNT(*) AS n, COALESCE(SUM(r.bridge_tier = 'tier1_patient_id'), 0) AS tier1, COALESCE(SUM(r.bridge_tier = 'tier2_time_window'), 0) AS tier2,
             COALESCE(SUM(r.created_at >= @month), 0) AS this_month ${BRIDGED}`,
          { month: stamp(monthStart) },
        );
        const total = one('SELECT COUNT(*) AS n FROM tessaly_reviews').n;
        const single = (sql) => one(`WITH x AS (${sql}) SELECT AVG(m) AS median FROM (
            SELECT m, ROW_NUMBER() OVER (ORDER BY m) AS rn, COUNT(*) OVER () AS n FROM x) WHERE rn IN ((n + 1) / 2, (n + 2) / 2)`).median;
        const baseline = single(`SELECT ${MINUTES} AS m FROM insight_reports c LEFT JOIN (SELECT email, MIN(created_at) AS first FROM tessaly_reviews GROUP BY email) f
          ON f.email = c.email WHERE f.first IS NULL OR julianday(c.qc_submit_at) < julianday(f.first)`);
        const assisted = single(`SELECT ${MINUTES} AS m ${BRIDGED}`);
        const saved = baseline !== null && assisted !== null ? baseline - assisted : null;
        return {
          minutes_saved_per_report: round(saved, 2), baseline_median_minutes: round(baseline), tessaly_assisted_median_minutes: round(assisted),
          matched_count: b.n, tier1_count: b.tier1, tier2_count: b.tier2, unmatched_count: total - b.n,
          matches_this_month: b.this_month, estimated_hours_saved_this_month: saved === null ? null : round((saved * b.this_month) / 60), total_tessaly_reviews: total,
        };
      }),
      [`GET ${BASE}/impact/per-user`]: route('impact/per-user', () => ({ items: impactRows() })),
      [`GET ${BASE}/impact/trend/:email`]: route('impact/trend', (ctx, now) => {
        const weeks = intQuery(ctx.query, 'weeks_back', { min: 1, max: 104, fallback: 13 });
        const email = ctx.params.email;
        const byWeek = new Map(
          all(`WITH x AS (SELECT date(c.qc_submit_at, '+330 minutes', '-6 days', 'weekday 1') AS week, ${MINUTES} AS m FROM insight_reports c WHERE c.email = @email)
            SELECT week, AVG(m) AS median, MAX(n) AS n FROM (
              SELECT week, m, ROW_NUMBER() OVER (PARTITION BY week ORDER BY m) AS rn, COUNT(*) OVER (PARTITION BY week) AS n FROM x
            ) WHERE rn IN ((n + 1) / 2, (n + 2) / 2) GROUP BY week`, { email }).map((w) => [w.week, w]),
        );
        const thisWeek = weekOf(new Date(now).toISOString());
        const series = Array.from({ length: weeks }, (_, i) => {
          const week = new Date(ms(thisWeek) - (weeks - 1 - i) * 7 * DAY).toISOString().slice(0, 10);
          const w = byWeek.get(week);
          return { week, median_minutes: round(w?.median ?? null), n_reports: w?.n ?? 0 };
        });
        return { series, first_tessaly_use: one('SELECT MIN(created_at) AS first FROM tessaly_reviews WHERE email = @email', { email }).first };
      }),
      ...faults.endpoints('insights'),
    },
  };
}
