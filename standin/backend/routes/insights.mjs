// "/api/v5/insights": the administrators' figures, computed from the seeded data set
// (backend/seedInsights.mjs): the reporting system's QC reports, the reviews made with the
// assistant, their bridge to a report and how closely the submitted report follows the review.
// The server lets only admin in. Tests script faults through POST /api/test/faults/insights:
//   { route: "fidelity" | "impact/team" | ... | "review" | "review/comparison" | "tessaly/user" | "impact/trend",
//     times?: 1, status?: 4xx/5xx (answered with body? or {detail: "Scripted failure"}),
//     delayMs?: the answer waits this long (up to 60 s), answer?: answered in place of the figures }
import { HttpError } from '../../lib/service.mjs';
import { intQuery } from '../router.mjs';
import { scriptedFaults } from '../scriptedFaults.mjs';
import { parseColumn } from '../db.mjs';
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
CREATE TABLE IF NOT EXISTS insight_reviews (
  id TEXT PRIMARY KEY, email TEXT NOT NULL, created_at TEXT NOT NULL, change_type TEXT, execution_path TEXT,
  iterations INTEGER NOT NULL, critic_passed INTEGER NOT NULL, escalated INTEGER NOT NULL,
  ch_report_id TEXT, bridge_tier TEXT, patient_id TEXT, detail TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS insight_reviews_email ON insight_reviews (email, created_at);
CREATE TABLE IF NOT EXISTS insight_people (email TEXT PRIMARY KEY, name TEXT, facilitator_id INTEGER);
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

/**
 * Lays the insights data set into `db` (its tables must exist); `replace` clears what is there
 * first. Options go to seedInsights (a load run passes a larger team as `users`).
 */
// Bumped whenever the data set is laid again: the routes keep the rows they read until then.
let laid = 0;

export function layInsights(db, options = {}, { replace = false } = {}) {
  laid++;
  const insReport = db.prepare(
    'INSERT INTO insight_reports VALUES (@id, @order_id, @facilitator_id, @email, @rad_submit_at, @qc_submit_at, @accepted, @patient_id, @submitted_text)',
  );
  const insReview = db.prepare(
    `INSERT INTO insight_reviews VALUES (@id, @email, @created_at, @change_type, @execution_path, @iterations, @critic_passed, @escalated,
      @ch_report_id, @bridge_tier, @patient_id, @detail)`,
  );
  const insPerson = db.prepare('INSERT OR IGNORE INTO insight_people VALUES (?, ?, ?)');
  db.transaction(() => {
    if (replace) db.exec('DELETE FROM insight_reports; DELETE FROM insight_reviews; DELETE FROM insight_people;');
    seedInsights(
      {
        insertReport: (r) => insReport.run(r),
        insertReview: (r) => insReview.run({ ...r, detail: JSON.stringify(r.detail) }),
        insertPerson: (u) => insPerson.run(u.email, u.name, u.facilitatorId),
      },
      options,
    );
  })();
}

export default function insights({ db, state }) {
  db.exec(SCHEMA);
  if (db.prepare('SELECT COUNT(*) AS n FROM insight_reports').get().n === 0) layInsights(db);

  // Only laying the data set writes these tables, so a large set is read once per laying.
  const cache = { laid: -1 };
  const cached = (key, read) => {
    if (cache.laid !== laid) Object.assign(cache, { laid, rows: {} });
    return (cache.rows[key] ??= read());
  };
  const reports = () => cached('reports', () => db.prepare('SELECT * FROM insight_reports').all());
  const reviews = () => cached('reviews', () => db.prepare('SELECT * FROM insight_reviews').all());
  const people = () => cached('people', () => new Map(db.prepare('SELECT * FROM insight_people').all().map((p) => [p.email, p])));
  const reportById = db.prepare('SELECT * FROM insight_reports WHERE id = ?');
  const reviewById = db.prepare('SELECT * FROM insight_reviews WHERE id = ?');

  // The submitted report set against the review's edited text.
  function compare(review) {
    const comparisons = cached('comparisons', () => new Map());
    if (!comparisons.has(review.id)) comparisons.set(review.id, compareNow(review));
    return comparisons.get(review.id);
  }
  function compareNow(review) {
    const report = review.ch_report_id ? reportById.get(review.ch_report_id) : null;
    if (!report) return null;
    const detail = parseColumn(review.detail, {});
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

  function fidelityOf(comparisons) {
    const sum = (list) => {
      const by = {};
      for (const c of list) for (const [n, s] of Object.entries(c.by_section)) (by[n] ??= []).push(s.similarity);
      const verdicts = {};
      for (const c of list) verdicts[c.verdict] = (verdicts[c.verdict] ?? 0) + 1;
      return {
        n_compared: list.length,
        avg_similarity_pct: list.length ? round((100 * list.reduce((t, c) => t + c.similarity_overall, 0)) / list.length) : null,
        pct_submitted_asis: pct(verdicts.near_identical ?? 0, list.length),
        verdict_breakdown: verdicts,
        by_section: Object.fromEntries(Object.entries(by).map(([n, xs]) => [n, { n: xs.length, avg_similarity_pct: round((100 * xs.reduce((t, v) => t + v, 0)) / xs.length) }])),
      };
    };
    const team = sum(comparisons);
    const byUser = new Map();
    for (const c of comparisons) (byUser.get(c.email) ?? byUser.set(c.email, []).get(c.email)).push(c);
    return {
      n_compared: team.n_compared,
      team: { avg_similarity_pct: team.avg_similarity_pct, pct_submitted_asis: team.pct_submitted_asis, verdict_breakdown: team.verdict_breakdown, by_section: team.by_section },
      per_user: [...byUser].map(([email, list]) => ({ email, ...sum(list) })).map(({ verdict_breakdown, ...u }) => u),
    };
  }

  // Per user: baseline = median minutes of the reports before the first review, after = of the bridged ones.
  const impactRows = () => cached('impact', impactRowsNow);
  function impactRowsNow() {
    const all = reports();
    const rv = reviews();
    const ppl = people();
    const firstUse = new Map();
    for (const r of rv) if (!firstUse.has(r.email) || r.created_at < firstUse.get(r.email)) firstUse.set(r.email, r.created_at);
    const reportsByEmail = new Map();
    for (const r of all) (reportsByEmail.get(r.email) ?? reportsByEmail.set(r.email, []).get(r.email)).push(r);
    const byId = new Map(all.map((r) => [r.id, r]));
    const reviewsByEmail = new Map();
    for (const r of rv) (reviewsByEmail.get(r.email) ?? reviewsByEmail.set(r.email, []).get(r.email)).push(r);
    return [...firstUse].map(([email, first]) => {
      const mine = reviewsByEmail.get(email);
      const bridged = mine.filter((r) => r.ch_report_id && byId.has(r.ch_report_id));
      const baseline = median((reportsByEmail.get(email) ?? []).filter((r) => r.qc_submit_at < first).map(minutesOf));
      const after = median(bridged.map((r) => minutesOf(byId.get(r.ch_report_id))));
      return {
        email, name: ppl.get(email)?.name ?? null, tessaly_reviews: mine.length, bridged_count: bridged.length,
        tier1_count: bridged.filter((r) => r.bridge_tier === 'tier1_patient_id').length,
        tier2_count: bridged.filter((r) => r.bridge_tier === 'tier2_time_window').length,
        baseline_median_min: round(baseline), after_median_min: round(after),
        delta_min: baseline !== null && after !== null ? round(baseline - after) : null,
        critic_pass_pct: pct(mine.filter((r) => r.critic_passed).length, mine.length),
        last_used_tessaly: mine.reduce((t, r) => (r.created_at > t ? r.created_at : t), ''),
        _bridged: bridged, _first: first,
      };
    });
  }

  state.insightFaults ??= [];
  const faults = scriptedFaults(state.insightFaults, ROUTES);
  const route = (name, run) => ({
    roles: ['admin'],
    handler: async (ctx) => {
      const fault = faults.take(name);
      await faults.delay(fault, ctx.res);
      const failed = faults.failure(fault);
      if (failed) return failed;
      if (fault?.answer !== undefined) return { status: 200, body: fault.answer };
      return { status: 200, body: run(ctx, Date.now()) };
    },
  });

  const tessalyRows = (email) => {
    const rows = reviews();
    return email === undefined ? rows : rows.filter((r) => r.email === email);
  };
  const topOf = (rows, key) => {
    const counts = new Map();
    for (const r of rows) if (r[key]) counts.set(r[key], (counts.get(r[key]) ?? 0) + 1);
    return [...counts].sort((a, b) => b[1] - a[1] || a[0].localeCompare(b[0]))[0]?.[0] ?? null;
  };

  return {
    routes: {
      [`GET ${BASE}/clickhouse/kpis`]: route('clickhouse/kpis', (ctx, now) => {
        const all = reports();
        const since = (t0) => all.filter((r) => ms(r.qc_submit_at) >= t0);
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
        const rv = reviews();
        const since = (t0) => rv.filter((r) => ms(r.created_at) >= t0);
        return {
          tessaly_today: since(istMidnight(now)).length, tessaly_week: since(now - 7 * DAY).length, tessaly_month: since(now - 30 * DAY).length,
          tessaly_total: rv.length, critic_pass_pct: pct(rv.filter((r) => r.critic_passed).length, rv.length),
          avg_iterations: rv.length ? round(rv.reduce((t, r) => t + r.iterations, 0) / rv.length, 2) : null,
          active_users_week: new Set(since(now - 7 * DAY).map((r) => r.email)).size, lifetime_users: new Set(rv.map((r) => r.email)).size,
        };
      }),
      [`GET ${BASE}/tessaly/users`]: route('tessaly/users', (ctx, now) => {
        const by = new Map();
        for (const r of reviews()) (by.get(r.email) ?? by.set(r.email, []).get(r.email)).push(r);
        return {
          items: [...by].map(([email, rs]) => ({
            email, reviews: rs.length, reviews_week: rs.filter((r) => ms(r.created_at) >= now - 7 * DAY).length,
            avg_iterations: round(rs.reduce((t, r) => t + r.iterations, 0) / rs.length, 2), critic_pass_pct: pct(rs.filter((r) => r.critic_passed).length, rs.length),
            top_change_type: topOf(rs, 'change_type'), last_used: rs.reduce((t, r) => (r.created_at > t ? r.created_at : t), ''),
          })),
        };
      }),
      [`GET ${BASE}/tessaly/adoption`]: route('tessaly/adoption', () => {
        const by = new Map();
        for (const r of reviews()) (by.get(weekOf(r.created_at)) ?? by.set(weekOf(r.created_at), []).get(weekOf(r.created_at))).push(r);
        return {
          items: [...by].sort((a, b) => a[0].localeCompare(b[0])).map(([week, rs]) => ({ week, distinct_users: new Set(rs.map((r) => r.email)).size, reviews: rs.length })),
        };
      }),
      [`GET ${BASE}/tessaly/change-types`]: route('tessaly/change-types', () => {
        const counts = new Map();
        for (const r of reviews()) counts.set(r.change_type ?? 'unknown', (counts.get(r.change_type ?? 'unknown') ?? 0) + 1);
        return { items: [...counts].sort((a, b) => b[1] - a[1]).map(([change_type, count]) => ({ change_type, count })) };
      }),
      [`GET ${BASE}/tessaly/heatmap`]: route('tessaly/heatmap', () => {
        const grid = DAYS.map(() => new Array(24).fill(0));
        for (const r of reviews()) {
          const d = new Date(ms(r.created_at) + IST);
          grid[(d.getUTCDay() + 6) % 7][d.getUTCHours()]++;
        }
        return { max_count: Math.max(0, ...grid.flat()), hours: [...Array(24).keys()], days: DAYS, grid };
      }),
      [`GET ${BASE}/tessaly/critic-failures`]: route('tessaly/critic-failures', (ctx, now) => {
        const days = intQuery(ctx.query, 'days', { min: 1, max: 365, fallback: 30 });
        const limit = intQuery(ctx.query, 'limit', { min: 1, max: 100, fallback: 20 });
        const inWindow = reviews().filter((r) => ms(r.created_at) >= now - days * DAY);
        const reasons = new Map();
        for (const r of inWindow) {
          for (const issue of parseColumn(r.detail, {}).critic_issues ?? []) {
            const reason = typeof issue === 'string' ? issue : issue.detail ?? JSON.stringify(issue);
            const e = reasons.get(reason) ?? reasons.set(reason, { reason, count: 0, count_failed: 0, sample: typeof issue === 'string' ? issue : JSON.stringify(issue) }).get(reason);
            e.count++;
            if (!r.critic_passed) e.count_failed++;
          }
        }
        return {
          window_days: days, reviews_failed: inWindow.filter((r) => !r.critic_passed).length, reviews_in_window: inWindow.length,
          top_reasons: [...reasons.values()].sort((a, b) => b.count - a.count).slice(0, limit),
        };
      }),
      [`GET ${BASE}/tessaly/user/:email`]: route('tessaly/user', (ctx) => {
        const rs = tessalyRows(ctx.params.email).sort((a, b) => b.created_at.localeCompare(a.created_at));
        if (rs.length === 0) throw new HttpError(404, 'No reviews for this user');
        const p = people().get(ctx.params.email);
        return {
          name: p?.name ?? null, facilitator_id: p?.facilitator_id ?? null, active_since: rs.at(-1).created_at, last_used: rs[0].created_at,
          summary: {
            total_reviews: rs.length, reviews_week: rs.filter((r) => ms(r.created_at) >= Date.now() - 7 * DAY).length,
            critic_pass_pct: pct(rs.filter((r) => r.critic_passed).length, rs.length), avg_iterations: round(rs.reduce((t, r) => t + r.iterations, 0) / rs.length, 2),
            top_change_type: topOf(rs, 'change_type'),
          },
          reviews: rs.map((r) => {
            const d = parseColumn(r.detail, {});
            return {
              id: r.id, created_at: r.created_at, change_type: r.change_type, execution_path: r.execution_path, iterations: r.iterations,
              rejected_sections: (d.rejected_sections ?? []).length, critic_passed: !!r.critic_passed, escalated_to_full: !!r.escalated,
              patient_id: r.patient_id, ch_report_id: r.ch_report_id, bridge_tier: r.bridge_tier,
              source_chars: (d.original_source_report ?? '').length, edit_chars: (d.edited_report ?? '').length,
            };
          }),
        };
      }),
      [`GET ${BASE}/review/:id`]: route('review', (ctx) => {
        const r = reviewById.get(ctx.params.id);
        if (!r) throw new HttpError(404, 'Review not found');
        const d = parseColumn(r.detail, {});
        return {
          qc_user_email: r.email, created_at: r.created_at, change_type: r.change_type, execution_path: r.execution_path,
          critic_passed: !!r.critic_passed, escalated_to_full: !!r.escalated, ...d,
        };
      }),
      [`GET ${BASE}/review/:id/comparison`]: route('review/comparison', (ctx) => {
        const r = reviewById.get(ctx.params.id);
        if (!r) throw new HttpError(404, 'Review not found');
        const c = compare(r);
        if (!c) throw new HttpError(404, 'Review is not bridged to a submitted report');
        const { email, ...body } = c;
        return body;
      }),
      [`GET ${BASE}/fidelity`]: route('fidelity', () => fidelityOf(reviews().map(compare).filter(Boolean))),
      [`GET ${BASE}/impact/team`]: route('impact/team', (ctx, now) => {
        const rows = impactRows();
        const bridged = rows.flatMap((u) => u._bridged);
        const all = reports();
        const byId = new Map(all.map((r) => [r.id, r]));
        const firstOf = new Map(rows.map((u) => [u.email, u._first]));
        const baseline = median(all.filter((r) => !firstOf.has(r.email) || r.qc_submit_at < firstOf.get(r.email)).map(minutesOf));
        const assisted = median(bridged.map((r) => minutesOf(byId.get(r.ch_report_id))));
        const saved = baseline !== null && assisted !== null ? baseline - assisted : null;
        const monthStart = new Date(new Date(now + IST).toISOString().slice(0, 8) + '01T00:00:00Z').getTime() - IST;
        const thisMonth = bridged.filter((r) => ms(r.created_at) >= monthStart).length;
        const total = rows.reduce((t, u) => t + u.tessaly_reviews, 0);
        return {
          minutes_saved_per_report: round(saved, 2), baseline_median_minutes: round(baseline), tessaly_assisted_median_minutes: round(assisted),
          matched_count: bridged.length, tier1_count: bridged.filter((r) => r.bridge_tier === 'tier1_patient_id').length,
          tier2_count: bridged.filter((r) => r.bridge_tier === 'tier2_time_window').length, unmatched_count: total - bridged.length,
          matches_this_month: thisMonth, estimated_hours_saved_this_month: saved === null ? null : round((saved * thisMonth) / 60), total_tessaly_reviews: total,
        };
      }),
      [`GET ${BASE}/impact/per-user`]: route('impact/per-user', () => ({ items: impactRows().map(({ _bridged, _first, ...u }) => u) })),
      [`GET ${BASE}/impact/trend/:email`]: route('impact/trend', (ctx, now) => {
        const weeks = intQuery(ctx.query, 'weeks_back', { min: 1, max: 104, fallback: 13 });
        const mine = reports().filter((r) => r.email === ctx.params.email);
        const rv = tessalyRows(ctx.params.email);
        const thisWeek = weekOf(new Date(now).toISOString());
        const series = Array.from({ length: weeks }, (_, i) => {
          const week = new Date(ms(thisWeek) - (weeks - 1 - i) * 7 * DAY).toISOString().slice(0, 10);
          const xs = mine.filter((r) => weekOf(r.qc_submit_at) === week).map(minutesOf);
          return { week, median_minutes: round(median(xs)), n_reports: xs.length };
        });
        const first = rv.reduce((t, r) => (t === null || r.created_at < t ? r.created_at : t), null);
        return { series, first_tessaly_use: first };
      }),
      ...faults.endpoints('insights'),
    },
  };
}
