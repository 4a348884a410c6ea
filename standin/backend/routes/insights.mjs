// "/api/v5/insights": the administrators' figures. The reporting system's side ("clickhouse",
// and the reports the reviews are bridged to) is the seeded data set (backend/seedInsights.mjs);
// the reviews made with the assistant are the QC reviews this back-end stores (routes/qc.mjs),
// the seed's among them, and every figure over them is counted in SQL as it stands, off indexes
// and tallies kept as the reviews are stored.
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
// A review's IST week (its Monday) and its IST weekday and hour ("%w%H"), of its time `t`.
const WEEK = (t) => `date(${t}, '+330 minutes', '-6 days', 'weekday 1')`;
const DAY_HOUR = (t) => `strftime('%w%H', ${t}, '+330 minutes')`;
// Whether the critic raised issues: a partial index says it as written here, so must the query.
const HAS_ISSUES = 'critic_issues IS NOT NULL';

// Every figure is one query over indexes that hold what it reads: a stored review row carries its
// whole request, so a figure that read the table would read every request with it.
const SCHEMA = `
CREATE TABLE IF NOT EXISTS insight_reports (
  id TEXT PRIMARY KEY, order_id TEXT, facilitator_id INTEGER NOT NULL, email TEXT NOT NULL,
  rad_submit_at TEXT NOT NULL, qc_submit_at TEXT NOT NULL, accepted INTEGER NOT NULL, patient_id TEXT, submitted_text TEXT NOT NULL,
  minutes REAL GENERATED ALWAYS AS ((julianday(qc_submit_at) - julianday(rad_submit_at)) * 1440) STORED
);
CREATE TABLE IF NOT EXISTS insight_people (email TEXT PRIMARY KEY, name TEXT, facilitator_id INTEGER);
CREATE INDEX IF NOT EXISTS users_email ON users (email);
-- The bridged reviews (matched to a report the reporting system holds), with the report's minutes
-- and how closely the submitted report follows the review's edit, overall and by section.
CREATE TABLE IF NOT EXISTS insight_bridged (
  review_id INTEGER PRIMARY KEY REFERENCES qc_reviews (id) ON DELETE CASCADE, user_id TEXT NOT NULL, created_at TEXT NOT NULL,
  tier TEXT, minutes REAL NOT NULL, similarity REAL NOT NULL, verdict TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS insight_bridged_sections (
  review_id INTEGER NOT NULL REFERENCES qc_reviews (id) ON DELETE CASCADE, user_id TEXT NOT NULL, section TEXT NOT NULL, similarity REAL NOT NULL
);
-- Drawn from the two above whenever they change: each user's bridged reviews by verdict, by
-- section, and their count, tiers and median minutes.
CREATE TABLE IF NOT EXISTS insight_fidelity_users (user_id TEXT NOT NULL, verdict TEXT NOT NULL, n INTEGER NOT NULL, s REAL NOT NULL, first INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS insight_fidelity_sections (user_id TEXT NOT NULL, section TEXT NOT NULL, n INTEGER NOT NULL, s REAL NOT NULL);
CREATE TABLE IF NOT EXISTS insight_bridged_users (user_id TEXT PRIMARY KEY, n INTEGER NOT NULL, tier1 INTEGER NOT NULL, tier2 INTEGER NOT NULL, after_median REAL);
-- The baseline: the minutes of each e-mail's reports before the first review of a user with
-- that e-mail (all of them without one), and that first review's time they were cut at.
CREATE TABLE IF NOT EXISTS insight_cuts (email TEXT PRIMARY KEY, cut TEXT);
CREATE TABLE IF NOT EXISTS insight_baseline (email TEXT NOT NULL, minutes REAL NOT NULL);
-- The stored reviews counted by user, by user and change type (known 0: none), by IST week and
-- user, and by IST weekday and hour; kept up to date as reviews are stored. Removing reviews
-- marks them stale, and they are counted again from the reviews when next read.
CREATE TABLE IF NOT EXISTS insight_review_users (
  user_id TEXT PRIMARY KEY, n INTEGER NOT NULL, passed INTEGER NOT NULL, iterations INTEGER NOT NULL, first_id INTEGER NOT NULL, first_at TEXT NOT NULL, last_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS insight_review_types (user_id TEXT NOT NULL, known INTEGER NOT NULL, change_type TEXT NOT NULL, n INTEGER NOT NULL, PRIMARY KEY (user_id, known, change_type));
CREATE TABLE IF NOT EXISTS insight_review_weeks (week TEXT NOT NULL, user_id TEXT NOT NULL, n INTEGER NOT NULL, PRIMARY KEY (week, user_id));
CREATE TABLE IF NOT EXISTS insight_review_hours (day_hour TEXT PRIMARY KEY, n INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS insight_review_stale (stale INTEGER PRIMARY KEY);
CREATE TRIGGER IF NOT EXISTS insight_review_removed AFTER DELETE ON qc_reviews BEGIN INSERT OR IGNORE INTO insight_review_stale VALUES (1); END;
-- The stored QC reviews with their reviewer's e-mail, for the drill-downs.
CREATE VIEW IF NOT EXISTS tessaly_reviews AS
  SELECT q.id, u.email, q.created_at, q.change_type, q.execution_path, q.iterations, q.critic_passed, q.escalated,
         q.ch_report_id, q.bridge_tier, q.bridge_patient_id AS patient_id, q.request
  FROM qc_reviews q JOIN users u ON u.firebase_uid = q.user_id;
`;

// The indexes the figures read by. A laying drops them and builds them again at its end, which is
// far quicker than keeping them up to date row by row.
const INDEXES = [
  `insight_reports_time ON insight_reports (qc_submit_at, email, minutes, accepted, facilitator_id)`,
  `insight_reports_email ON insight_reports (email, qc_submit_at, minutes)`,
  `insight_reports_minutes ON insight_reports (minutes, email, qc_submit_at)`,
  `insight_reviews_time ON qc_reviews (created_at, critic_passed, user_id)`,
  `insight_reviews_issues ON qc_reviews (created_at, critic_passed, critic_issues) WHERE ${HAS_ISSUES}`,
  `insight_bridged_user ON insight_bridged (user_id, minutes)`,
  `insight_bridged_minutes ON insight_bridged (minutes)`,
  `insight_bridged_verdict ON insight_bridged (user_id, verdict, similarity)`,
  `insight_bridged_sections_review ON insight_bridged_sections (review_id)`,
  `insight_bridged_sections_user ON insight_bridged_sections (user_id, section, similarity)`,
  `insight_baseline_email ON insight_baseline (email, minutes)`,
  `insight_baseline_minutes ON insight_baseline (minutes)`,
];

// Counts each stored review in as it is stored; a laying drops it and counts its reviews at the end.
const COUNT_IN = `CREATE TRIGGER IF NOT EXISTS insight_review_added AFTER INSERT ON qc_reviews BEGIN
  INSERT INTO insight_review_users VALUES (NEW.user_id, 1, NEW.critic_passed, NEW.iterations, NEW.id, NEW.created_at, NEW.created_at)
    ON CONFLICT (user_id) DO UPDATE SET n = n + 1, passed = passed + excluded.passed, iterations = iterations + excluded.iterations,
      first_id = MIN(first_id, excluded.first_id), first_at = MIN(first_at, excluded.first_at), last_at = MAX(last_at, excluded.last_at);
  INSERT INTO insight_review_types VALUES (NEW.user_id, NEW.change_type IS NOT NULL, COALESCE(NEW.change_type, ''), 1) ON CONFLICT DO UPDATE SET n = n + 1;
  INSERT INTO insight_review_weeks VALUES (${WEEK('NEW.created_at')}, NEW.user_id, 1) ON CONFLICT DO UPDATE SET n = n + 1;
  INSERT INTO insight_review_hours VALUES (${DAY_HOUR('NEW.created_at')}, 1) ON CONFLICT DO UPDATE SET n = n + 1;
END;`;

/** Counts the stored reviews again from nothing. */
function countReviews(db) {
  db.exec(`DELETE FROM insight_review_users; DELETE FROM insight_review_types; DELETE FROM insight_review_weeks; DELETE FROM insight_review_hours;
    INSERT INTO insight_review_users SELECT user_id, COUNT(*), SUM(critic_passed), SUM(iterations), MIN(id), MIN(created_at), MAX(created_at) FROM qc_reviews GROUP BY user_id;
    INSERT INTO insight_review_types SELECT user_id, change_type IS NOT NULL, COALESCE(change_type, ''), COUNT(*) FROM qc_reviews GROUP BY 1, 2, 3;
    INSERT INTO insight_review_weeks SELECT ${WEEK('created_at')}, user_id, COUNT(*) FROM qc_reviews GROUP BY 1, 2;
    INSERT INTO insight_review_hours SELECT ${DAY_HOUR('created_at')}, COUNT(*) FROM qc_reviews GROUP BY 1;
    DELETE FROM insight_review_stale;`);
}

const createIndexes = (db) => db.exec(INDEXES.map((i) => `CREATE INDEX IF NOT EXISTS ${i};`).join('\n'));
const dropIndexes = (db) => db.exec(INDEXES.map((i) => `DROP INDEX IF EXISTS ${i.split(' ')[0]};`).join('\n'));
const ROUTES = [
  'clickhouse/kpis', 'clickhouse/leaderboard', 'clickhouse/hourly', 'tessaly/kpis', 'tessaly/users', 'tessaly/adoption',
  'tessaly/change-types', 'tessaly/heatmap', 'tessaly/critic-failures', 'tessaly/user', 'review', 'review/comparison',
  'fidelity', 'impact/team', 'impact/per-user', 'impact/trend',
];

const round = (v, d = 1) => (v === null || v === undefined || Number.isNaN(v) ? null : Math.round(v * 10 ** d) / 10 ** d);
const pct = (n, d) => (d > 0 ? round((100 * n) / d) : null);
const istMidnight = (now) => Math.floor((now + IST) / DAY) * DAY - IST;
// Monday of the IST week, as a date text.
const weekOf = (t) => {
  const local = t + IST;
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

/** The submitted report `theirs` set against the review's edited text `mine`. */
function comparison(mine, theirs) {
  const overall = similarity(mine, theirs);
  const a = sectionsOf(mine);
  const b = sectionsOf(theirs);
  const by_section = {};
  for (const name of new Set([...Object.keys(a), ...Object.keys(b)])) {
    const x = a[name] ?? '';
    const y = b[name] ?? '';
    by_section[name] = { similarity: round(similarity(x, y), 4), tessaly_chars: x.length, submitted_chars: y.length, char_diff: y.length - x.length };
  }
  return { similarity_overall: round(overall, 4), verdict: verdictOf(overall), tessaly_chars: mine.length, submitted_chars: theirs.length, char_diff: theirs.length - mine.length, by_section };
}

// The last review id whose bridge has been looked at, per store: reviews are only added after it,
// and a reset starts again from nothing.
const bridgedUpTo = new WeakMap();

/**
 * Records the reviews stored since the last call that are bridged to a report the reporting
 * system holds, with the report's minutes and the comparison of the two texts. Many reviews share
 * their texts, so each pair of texts is compared once per call.
 */
function recordBridged(db) {
  const after = bridgedUpTo.get(db) ?? 0;
  const last = db.prepare('SELECT COALESCE(MAX(id), 0) AS id FROM qc_reviews').get().id;
  if (last <= after) return 0;
  let added = 0;
  const read = db.prepare(
    `SELECT q.id, q.user_id, q.created_at, q.bridge_tier, c.minutes, COALESCE(json_extract(q.request, '$.edited_report'), '') AS mine, c.submitted_text AS theirs
     FROM qc_reviews q JOIN insight_reports c ON c.id = q.ch_report_id WHERE q.id > ? AND q.id <= ? ORDER BY q.id LIMIT 5000`,
  );
  const insert = db.prepare('INSERT OR IGNORE INTO insight_bridged VALUES (?, ?, ?, ?, ?, ?, ?)');
  const insertSection = db.prepare('INSERT INTO insight_bridged_sections VALUES (?, ?, ?, ?)');
  const seen = new Map();
  db.transaction(() => {
    for (let from = after, rows; (rows = read.all(from, last)).length > 0; from = rows.at(-1).id) {
      for (const r of rows) {
        const key = `${r.mine}\u0000${r.theirs}`;
        let c = seen.get(key);
        if (!c) seen.set(key, (c = comparison(r.mine, r.theirs)));
        if (insert.run(r.id, r.user_id, r.created_at, r.bridge_tier, r.minutes, c.similarity_overall, c.verdict).changes === 0) continue;
        added++;
        for (const [name, s] of Object.entries(c.by_section)) insertSection.run(r.id, r.user_id, name, s.similarity);
      }
    }
  })();
  bridgedUpTo.set(db, last);
  return added;
}

// The middle one or two values of `n` in index order, averaged: a median read off an index.
const middleArgs = (n) => [2 - (n % 2), (n - 1) >> 1];

/** Draws the per-user summaries of the bridged reviews again. */
function summariseBridged(db) {
  db.exec(`DELETE FROM insight_fidelity_users; DELETE FROM insight_fidelity_sections; DELETE FROM insight_bridged_users;
    INSERT INTO insight_fidelity_users SELECT user_id, verdict, COUNT(*), SUM(similarity), MIN(review_id) FROM insight_bridged GROUP BY user_id, verdict;
    INSERT INTO insight_fidelity_sections SELECT user_id, section, COUNT(*), SUM(similarity) FROM insight_bridged_sections GROUP BY user_id, section;`);
  const middle = db.prepare('SELECT AVG(minutes) AS m FROM (SELECT minutes FROM insight_bridged WHERE user_id = ? ORDER BY minutes LIMIT ? OFFSET ?)');
  const insert = db.prepare('INSERT INTO insight_bridged_users VALUES (?, ?, ?, ?, ?)');
  const users = db.prepare("SELECT user_id, COUNT(*) AS n, SUM(tier = 'tier1_patient_id') AS tier1, SUM(tier = 'tier2_time_window') AS tier2 FROM insight_bridged GROUP BY user_id");
  for (const u of users.all()) insert.run(u.user_id, u.n, u.tier1, u.tier2, middle.get(u.user_id, ...middleArgs(u.n)).m);
}

/**
 * Cuts each e-mail's reports at the first review of a user with that e-mail again where that
 * review is not the one they were cut at (a new reviewer's first save, a new laying).
 */
function cutBaseline(db) {
  const cuts = db
    .prepare(
      `SELECT p.email, (SELECT MIN(r.first_at) FROM users u JOIN insight_review_users r ON r.user_id = u.firebase_uid WHERE u.email = p.email) AS cut,
         k.email AS known, k.cut AS was FROM insight_people p LEFT JOIN insight_cuts k ON k.email = p.email`,
    )
    .all()
    .filter((c) => c.known === null || c.cut !== c.was);
  const gone = db.prepare('SELECT COUNT(*) AS n FROM insight_cuts WHERE email NOT IN (SELECT email FROM insight_people)').get().n;
  if (cuts.length === 0 && gone === 0) return;
  const setCut = db.prepare('INSERT OR REPLACE INTO insight_cuts VALUES (?, ?)');
  const cut = `SELECT c.email, c.minutes FROM insight_reports c JOIN insight_cuts k ON k.email = c.email WHERE (k.cut IS NULL OR c.qc_submit_at < (k.cut || 'Z'))`;
  db.transaction(() => {
    db.exec('DELETE FROM insight_cuts WHERE email NOT IN (SELECT email FROM insight_people)');
    for (const c of cuts) setCut.run(c.email, c.cut);
    if (cuts.length > 100 || gone > 0) {
      db.exec(`DELETE FROM insight_baseline; INSERT INTO insight_baseline ${cut}`);
    } else {
      const clear = db.prepare('DELETE FROM insight_baseline WHERE email = ?');
      const add = db.prepare(`INSERT INTO insight_baseline ${cut} AND c.email = ?`);
      for (const c of cuts) (clear.run(c.email), add.run(c.email));
    }
  })();
}

// The people of the laid data set are users of this back-end (QC reviewers) under these ids.
const LAID_UID = 'dravik-';
const laidUid = (facilitatorId) => `${LAID_UID}${facilitatorId}`;
const stamp = (t) => new Date(t).toISOString().replace('Z', '');
const iso = (t) => new Date(t).toISOString();

// Bumped whenever the data set is laid again: the names of its people are read once per laying.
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
    `INSERT INTO insight_reports (id, order_id, facilitator_id, email, rad_submit_at, qc_submit_at, accepted, patient_id, submitted_text)
     VALUES (@id, @order_id, @facilitator_id, @email, @rad_submit_at, @qc_submit_at, @accepted, @patient_id, @submitted_text)`,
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
    dropIndexes(db);
    db.exec('DROP TRIGGER IF EXISTS insight_review_added');
    seedInsights(
      {
        insertReport: (r) => insReport.run(r),
        insertReview: (r) =>
          storeReview(
            uidOf.get(r.email),
            r.created_at.replace('Z', ''),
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
    recordBridged(db);
    createIndexes(db);
    countReviews(db);
    db.exec(COUNT_IN);
    summariseBridged(db);
    cutBaseline(db);
  })();
}

// The median of `m` over the rows of `x` in each group `k`: the middle one or two rows of each
// group. For small sets of rows only: they are sorted.
const MEDIANS = `SELECT k, AVG(m) AS median, MAX(n) AS n FROM (
    SELECT k, m, ROW_NUMBER() OVER (PARTITION BY k ORDER BY m) AS rn, COUNT(*) OVER (PARTITION BY k) AS n FROM x
  ) WHERE rn IN ((n + 1) / 2, (n + 2) / 2) GROUP BY k`;
// The median of `m` over all the rows of `x`, read from its middle.
const MEDIAN = `SELECT AVG(m) AS median FROM (SELECT m FROM x ORDER BY m LIMIT 2 - (SELECT COUNT(*) FROM x) % 2 OFFSET ((SELECT COUNT(*) FROM x) - 1) / 2)`;

export default function insights({ db, state }) {
  db.exec(SCHEMA);
  createIndexes(db);
  if (!db.prepare("SELECT 1 FROM sqlite_master WHERE name = 'insight_review_added'").get()) {
    countReviews(db);
    db.exec(COUNT_IN);
  }
  if (db.prepare('SELECT COUNT(*) AS n FROM insight_reports').get().n === 0) layInsights(db);
  // A reset empties the stored reviews and the users: the data set is laid again when next asked for.
  let stale = false;
  const fresh = () => {
    if (stale) {
      stale = false;
      layInsights(db, {}, { replace: true });
    }
    if (db.prepare('SELECT 1 FROM insight_review_stale').get()) countReviews(db);
    if (recordBridged(db) > 0) summariseBridged(db);
  };

  const cache = { laid: -1 };
  const people = () => {
    if (cache.laid !== laid) Object.assign(cache, { laid, people: new Map(db.prepare('SELECT * FROM insight_people').all().map((p) => [p.email, p])) });
    return cache.people;
  };
  const reviewById = db.prepare('SELECT * FROM tessaly_reviews WHERE id = ?');
  const reportById = db.prepare('SELECT * FROM insight_reports WHERE id = ?');
  const statements = new Map();
  const prepared = (sql) => statements.get(sql) ?? statements.set(sql, db.prepare(sql)).get(sql);
  const all = (sql, args = {}) => prepared(sql).all(args);
  const one = (sql, args = {}) => prepared(sql).get(args);
  const nameOf = (email) => people().get(email)?.name ?? (one('SELECT name FROM users WHERE email = @email', { email })?.name || null);
  // Each stored review's user exists (the two are only removed together); the figures by user are
  // counted by user id and named by the user's e-mail.
  const emails = () => new Map(all('SELECT firebase_uid, email FROM users').map((u) => [u.firebase_uid, u.email]));

  function fidelity() {
    const users = emails();
    const per = new Map();
    const verdicts = {};
    let n = 0;
    let sum = 0;
    for (const r of all('SELECT * FROM insight_fidelity_users')) {
      const u = per.get(r.user_id) ?? per.set(r.user_id, { first: r.first, n: 0, s: 0, asis: 0, sections: {} }).get(r.user_id);
      u.first = Math.min(u.first, r.first);
      u.n += r.n;
      u.s += r.s;
      if (r.verdict === 'near_identical') u.asis += r.n;
      verdicts[r.verdict] = (verdicts[r.verdict] ?? 0) + r.n;
      n += r.n;
      sum += r.s;
    }
    const team = {};
    for (const r of all('SELECT * FROM insight_fidelity_sections ORDER BY rowid')) {
      const u = per.get(r.user_id);
      if (u) u.sections[r.section] = { n: r.n, avg_similarity_pct: round((100 * r.s) / r.n) };
      const t = (team[r.section] ??= { n: 0, s: 0 });
      t.n += r.n;
      t.s += r.s;
    }
    return {
      n_compared: n,
      team: {
        avg_similarity_pct: n ? round((100 * sum) / n) : null, pct_submitted_asis: pct(verdicts.near_identical ?? 0, n), verdict_breakdown: verdicts,
        by_section: Object.fromEntries(Object.entries(team).map(([name, t]) => [name, { n: t.n, avg_similarity_pct: round((100 * t.s) / t.n) }])),
      },
      per_user: [...per]
        .filter(([uid]) => users.has(uid))
        .sort((a, b) => a[1].first - b[1].first)
        .map(([uid, u]) => ({ email: users.get(uid), n_compared: u.n, avg_similarity_pct: round((100 * u.s) / u.n), pct_submitted_asis: pct(u.asis, u.n), by_section: u.sections })),
    };
  }

  // Per user: baseline = median minutes of the reports before the first review, after = of the bridged ones.
  function impactRows() {
    cutBaseline(db);
    const users = all(`SELECT r.user_id, u.email, r.n, r.passed, r.last_at AS last FROM insight_review_users r
      JOIN users u ON u.firebase_uid = r.user_id ORDER BY r.first_id`);
    const bridged = new Map(all('SELECT * FROM insight_bridged_users').map((b) => [b.user_id, b]));
    const counts = new Map(all('SELECT email, COUNT(*) AS n FROM insight_baseline GROUP BY email').map((c) => [c.email, c.n]));
    const middle = prepared('SELECT AVG(minutes) AS m FROM (SELECT minutes FROM insight_baseline WHERE email = ? ORDER BY minutes LIMIT ? OFFSET ?)');
    return users.map((u) => {
      const b = bridged.get(u.user_id);
      const n = counts.get(u.email);
      const before = n ? middle.get(u.email, ...middleArgs(n)).m : null;
      const assisted = b?.after_median ?? null;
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

  // The most frequent change type of each user (ties by name).
  const topChangeTypes = () => {
    const top = new Map();
    for (const r of all('SELECT user_id, change_type FROM insight_review_types WHERE known ORDER BY user_id, n DESC, change_type')) {
      if (!top.has(r.user_id)) top.set(r.user_id, r.change_type);
    }
    return top;
  };
  const reviewId = (text) => (/^[1-9][0-9]{0,15}$/.test(text) ? Number(text) : null);

  return {
    reset() {
      stale = true;
      bridgedUpTo.delete(db);
    },
    routes: {
      [`GET ${BASE}/clickhouse/kpis`]: route('clickhouse/kpis', (ctx, now) => {
        const at = { today: iso(istMidnight(now)), week: iso(now - 7 * DAY), month: iso(now - 30 * DAY), hour: iso(now - HOUR) };
        // Each count is an index range of its own (summing conditions over the month's rows costs
        // ten times as much); e-mails come off the time index, not a walk of every report by e-mail.
        const k = one(
          `SELECT (SELECT COUNT(*) FROM insight_reports WHERE qc_submit_at >= @month) AS month,
             (SELECT COUNT(*) FROM insight_reports WHERE qc_submit_at >= @today) AS today,
             (SELECT COUNT(*) FROM insight_reports WHERE qc_submit_at >= @week) AS week,
             (SELECT COALESCE(SUM(accepted), 0) FROM insight_reports WHERE qc_submit_at >= @week) AS accepted,
             (SELECT COUNT(DISTINCT email) FROM insight_reports INDEXED BY insight_reports_time WHERE qc_submit_at >= @hour) AS last_hour,
             (SELECT COUNT(DISTINCT email) FROM insight_reports INDEXED BY insight_reports_time WHERE qc_submit_at >= @today
               AND email NOT IN (SELECT email FROM insight_reports INDEXED BY insight_reports_time WHERE qc_submit_at >= @hour)) AS on_break`,
          at,
        );
        const median = one(`WITH x AS (SELECT minutes AS m FROM insight_reports WHERE qc_submit_at >= @week) ${MEDIAN}`, at).median;
        return {
          qc_today: k.today, qc_week: k.week, qc_month: k.month, median_minutes_per_report: round(median), accept_rate_pct: pct(k.accepted, k.week),
          active_users_last_hour: k.last_hour, on_break_now: k.on_break,
        };
      }),
      [`GET ${BASE}/clickhouse/leaderboard`]: route('clickhouse/leaderboard', (ctx, now) => {
        const days = intQuery(ctx.query, 'days', { min: 1, max: 365, fallback: 7 });
        const limit = intQuery(ctx.query, 'limit', { min: 1, max: 500, fallback: 50 });
        const args = { since: iso(now - days * DAY), limit };
        const top = all(
          `SELECT email, MIN(facilitator_id) AS facilitator_id, COUNT(*) AS reports FROM insight_reports INDEXED BY insight_reports_time WHERE qc_submit_at >= @since
           GROUP BY email ORDER BY reports DESC, MIN(rowid) LIMIT @limit`,
          args,
        );
        const medians = new Map(
          all(`WITH t AS (SELECT value AS email FROM json_each(@emails)),
              x AS (SELECT c.email AS k, c.minutes AS m FROM t JOIN insight_reports c ON c.email = t.email AND c.qc_submit_at >= @since) ${MEDIANS}`,
          { since: args.since, emails: JSON.stringify(top.map((t) => t.email)) }).map((m) => [m.k, m.median]),
        );
        const ppl = people();
        return {
          items: top.map((t) => ({
            facilitator_id: t.facilitator_id, name: ppl.get(t.email)?.name ?? null, email: t.email, reports: t.reports, median_minutes: round(medians.get(t.email) ?? null),
          })),
        };
      }),
      [`GET ${BASE}/clickhouse/hourly`]: route('clickhouse/hourly', (ctx, now) => {
        const days = intQuery(ctx.query, 'days', { min: 1, max: 30, fallback: 1 });
        const first = Math.floor(now / HOUR) * HOUR - (days * 24 - 1) * HOUR;
        const counts = new Array(days * 24).fill(0);
        for (const r of all('SELECT substr(qc_submit_at, 1, 13) AS h, COUNT(*) AS n FROM insight_reports WHERE qc_submit_at >= @first GROUP BY h', { first: iso(first) })) {
          const i = Math.floor((Date.parse(`${r.h}:00:00Z`) - first) / HOUR);
          if (i >= 0 && i < counts.length) counts[i] += r.n;
        }
        return { items: counts.map((count, i) => ({ hour: new Date(first + i * HOUR).toISOString(), count })) };
      }),
      [`GET ${BASE}/tessaly/kpis`]: route('tessaly/kpis', (ctx, now) => {
        const k = one(
          `SELECT COALESCE(SUM(r.n), 0) AS total, COALESCE(SUM(r.passed), 0) AS passed, SUM(r.iterations) AS iterations, COUNT(DISTINCT u.email) AS lifetime,
             (SELECT COUNT(*) FROM qc_reviews WHERE created_at >= @today) AS today, (SELECT COUNT(*) FROM qc_reviews WHERE created_at >= @week) AS week,
             (SELECT COUNT(*) FROM qc_reviews WHERE created_at >= @month) AS month,
             (SELECT COUNT(DISTINCT w.email) FROM users w WHERE w.firebase_uid IN (SELECT user_id FROM qc_reviews INDEXED BY insight_reviews_time WHERE created_at >= @week)) AS active_week
           FROM insight_review_users r JOIN users u ON u.firebase_uid = r.user_id`,
          { today: stamp(istMidnight(now)), week: stamp(now - 7 * DAY), month: stamp(now - 30 * DAY) },
        );
        return {
          tessaly_today: k.today, tessaly_week: k.week, tessaly_month: k.month, tessaly_total: k.total, critic_pass_pct: pct(k.passed, k.total),
          avg_iterations: k.total ? round(k.iterations / k.total, 2) : null, active_users_week: k.active_week, lifetime_users: k.lifetime,
        };
      }),
      [`GET ${BASE}/tessaly/users`]: route('tessaly/users', (ctx, now) => {
        const top = topChangeTypes();
        const rows = all(
          `SELECT r.user_id, r.n AS reviews, COALESCE(w.n, 0) AS reviews_week, r.iterations * 1.0 / r.n AS iterations, r.passed, r.last_at AS last_used, u.email
           FROM insight_review_users r JOIN users u ON u.firebase_uid = r.user_id
           LEFT JOIN (SELECT user_id, COUNT(*) AS n FROM qc_reviews INDEXED BY insight_reviews_time WHERE created_at >= @week GROUP BY user_id) w ON w.user_id = r.user_id
           ORDER BY r.first_id`,
          { week: stamp(now - 7 * DAY) },
        );
        return {
          items: rows.map((r) => ({
            email: r.email, reviews: r.reviews, reviews_week: r.reviews_week, avg_iterations: round(r.iterations, 2),
            critic_pass_pct: pct(r.passed, r.reviews), top_change_type: top.get(r.user_id) ?? null, last_used: r.last_used,
          })),
        };
      }),
      [`GET ${BASE}/tessaly/adoption`]: route('tessaly/adoption', () => ({
        // Weeks start on the IST Monday.
        items: all(`SELECT w.week, COUNT(DISTINCT u.email) AS distinct_users, SUM(w.n) AS reviews
          FROM insight_review_weeks w JOIN users u ON u.firebase_uid = w.user_id GROUP BY w.week ORDER BY w.week`),
      })),
      [`GET ${BASE}/tessaly/change-types`]: route('tessaly/change-types', () => ({
        items: all(`SELECT CASE WHEN known THEN change_type ELSE 'unknown' END AS change_type, SUM(n) AS count FROM insight_review_types
          GROUP BY 1 ORDER BY count DESC, change_type`),
      })),
      [`GET ${BASE}/tessaly/heatmap`]: route('tessaly/heatmap', () => {
        const grid = DAYS.map(() => new Array(24).fill(0));
        for (const c of all('SELECT day_hour AS dh, n FROM insight_review_hours')) {
          if (c.dh === null) continue;
          // %w counts from Sunday; the grid's days start on Monday.
          grid[(Number(c.dh[0]) + 6) % 7][Number(c.dh.slice(1))] += c.n;
        }
        return { max_count: Math.max(0, ...grid.flat()), hours: [...Array(24).keys()], days: DAYS, grid };
      }),
      [`GET ${BASE}/tessaly/critic-failures`]: route('tessaly/critic-failures', (ctx, now) => {
        const days = intQuery(ctx.query, 'days', { min: 1, max: 365, fallback: 30 });
        const limit = intQuery(ctx.query, 'limit', { min: 1, max: 100, fallback: 20 });
        const since = { since: stamp(now - days * DAY), limit };
        const totals = one('SELECT COUNT(*) AS n, COALESCE(SUM(critic_passed = 0), 0) AS failed FROM qc_reviews WHERE created_at >= @since', since);
        const reasons = all(
          `SELECT reason, COUNT(*) AS count, SUM(critic_passed = 0) AS count_failed, MIN(sample) AS sample FROM (
             SELECT r.critic_passed, j.value AS sample,
               CASE WHEN j.type = 'text' THEN j.value ELSE COALESCE(json_extract(j.value, '$.detail'), j.value) END AS reason
             FROM qc_reviews r, json_each(r.critic_issues) j WHERE r.created_at >= @since AND ${HAS_ISSUES})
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
        const top = one(
          `SELECT change_type FROM tessaly_reviews WHERE email = @email AND change_type IS NOT NULL GROUP BY change_type ORDER BY COUNT(*) DESC, change_type LIMIT 1`,
          { email },
        );
        return {
          name: nameOf(email), facilitator_id: people().get(email)?.facilitator_id ?? null, active_since: s.first, last_used: s.last,
          summary: {
            total_reviews: s.n, reviews_week: s.week, critic_pass_pct: pct(s.passed, s.n), avg_iterations: round(s.iterations, 2),
            top_change_type: top?.change_type ?? null,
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
        const report = r.ch_report_id ? reportById.get(r.ch_report_id) : null;
        if (!report) throw new HttpError(404, 'Review is not bridged to a submitted report');
        const mine = parseColumn(r.request, {}).edited_report ?? '';
        const theirs = report.submitted_text;
        return { ...comparison(mine, theirs), ch_report_id: report.id, ch_order_id: report.order_id, tessaly_full_text: mine, submitted_full_text: theirs };
      }),
      [`GET ${BASE}/fidelity`]: route('fidelity', fidelity),
      [`GET ${BASE}/impact/team`]: route('impact/team', (ctx, now) => {
        const monthStart = new Date(new Date(now + IST).toISOString().slice(0, 8) + '01T00:00:00Z').getTime() - IST;
        const b = one(
          `SELECT COUNT(*) AS n, COALESCE(SUM(tier = 'tier1_patient_id'), 0) AS tier1, COALESCE(SUM(tier = 'tier2_time_window'), 0) AS tier2,
             COALESCE(SUM(created_at >= @month), 0) AS this_month FROM insight_bridged`,
          { month: stamp(monthStart) },
        );
        const total = one('SELECT COUNT(*) AS n FROM qc_reviews').n;
        cutBaseline(db);
        const baseline = one(`WITH x AS (SELECT minutes AS m FROM insight_baseline) ${MEDIAN}`).median;
        const assisted = one(`WITH x AS (SELECT minutes AS m FROM insight_bridged) ${MEDIAN}`).median;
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
          all(`WITH x AS (SELECT date(qc_submit_at, '+330 minutes', '-6 days', 'weekday 1') AS k, minutes AS m FROM insight_reports WHERE email = @email) ${MEDIANS}`, { email }).map(
            (w) => [w.k, w],
          ),
        );
        const thisWeek = weekOf(now);
        const series = Array.from({ length: weeks }, (_, i) => {
          const week = new Date(Date.parse(thisWeek) - (weeks - 1 - i) * 7 * DAY).toISOString().slice(0, 10);
          const w = byWeek.get(week);
          return { week, median_minutes: round(w?.median ?? null), n_reports: w?.n ?? 0 };
        });
        return { series, first_tessaly_use: one('SELECT MIN(created_at) AS first FROM tessaly_reviews WHERE email = @email', { email }).first };
      }),
      ...faults.endpoints('insights'),
    },
  };
}
