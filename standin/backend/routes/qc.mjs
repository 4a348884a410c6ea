// "/api/v5/qc-review": parse a pasted report, stream an edit of it (backend/qcEdit.mjs), save a
// review (each save a new row, the whole request kept), the reviewer's history and figures.
// The server lets only qc_reviewer and admin in; every row belongs to the user who saved it.
// Tests script faults through POST /api/test/faults/qc (loopback only, like the whole stand-in):
//   { route: "edit-report-stream" | "parse-report" | "save" | "history" | "stats", times?: 1,
//     status?: 4xx/5xx (answered with body? or {detail: "Scripted failure"}), delayMs?: the REST
//     answer waits this long, the stream this long before each of its events (up to 60 s),
//     preset?: "error" | "error_no_message" | "no_done" | "silence" | "after_done" | "unknown_kinds"
//              (the stream only), events?: [event] (the stream plays these instead) }
import { randomUUID } from 'node:crypto';
import { HttpError } from '../../lib/service.mjs';
import { intQuery } from '../router.mjs';
import { scriptedFaults, sleep } from '../scriptedFaults.mjs';
import { nowStamp, parseColumn } from '../db.mjs';
import { seedQcReviews, seedUsers } from '../../seed.mjs';
import { MAX_CORRECTION, MAX_SOURCE, qcEdit, qcSections } from '../qcEdit.mjs';

const BASE = '/api/v5/qc-review';
const ROUTES = ['edit-report-stream', 'parse-report', 'save', 'history', 'stats'];
const PRESETS = ['error', 'error_no_message', 'no_done', 'silence', 'after_done', 'unknown_kinds'];
const DAY = 86400000;

const SCHEMA = `
CREATE TABLE IF NOT EXISTS qc_reviews (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id TEXT NOT NULL,
  created_at TEXT NOT NULL,
  request TEXT NOT NULL,
  patient_info TEXT,
  change_type TEXT,
  execution_path TEXT,
  critic_passed INTEGER NOT NULL DEFAULT 0,
  rejected_count INTEGER NOT NULL DEFAULT 0,
  iterations INTEGER NOT NULL DEFAULT 1,
  escalated INTEGER NOT NULL DEFAULT 0,
  -- The reporting system's report the review was matched to (the insights' bridge), if any.
  ch_report_id TEXT,
  bridge_tier TEXT,
  bridge_patient_id TEXT,
  -- The critic's issues as JSON, when there are any: counted without reading the request.
  critic_issues TEXT
);
CREATE INDEX IF NOT EXISTS qc_reviews_user ON qc_reviews (user_id, created_at);
CREATE INDEX IF NOT EXISTS qc_reviews_created ON qc_reviews (created_at);
CREATE INDEX IF NOT EXISTS qc_reviews_bridge ON qc_reviews (ch_report_id);
`;

const text = (body, key, max) => {
  const v = body[key];
  if (typeof v !== 'string') throw new HttpError(422, `${key} must be text`);
  if (v.length > max) throw new HttpError(422, `${key} too long`);
  return v;
};
const optText = (body, key) => (body[key] === null || body[key] === undefined ? null : typeof body[key] === 'string' ? body[key] : null);

/**
 * Stores one saved review, `request` as the page sent it, with `bridge` {ch_report_id, tier,
 * patient_id_extracted} when the review is matched to a reporting-system report; answers its id.
 */
export function qcReviewStore(db) {
  const insert = db.prepare(
    `INSERT INTO qc_reviews (user_id, created_at, request, patient_info, change_type, execution_path, critic_passed, rejected_count,
       iterations, escalated, ch_report_id, bridge_tier, bridge_patient_id, critic_issues) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
  );
  return (uid, createdAt, request, bridge = null) =>
    Number(
      insert.run(
        uid,
        createdAt,
        JSON.stringify(request),
        request.patient_info && typeof request.patient_info === 'object' ? JSON.stringify(request.patient_info) : null,
        optText(request, 'change_type'),
        optText(request, 'execution_path'),
        request.critic_passed === true ? 1 : 0,
        Array.isArray(request.rejected_sections) ? request.rejected_sections.length : 0,
        Array.isArray(request.iterations) && request.iterations.length > 0 ? request.iterations.length : 1,
        request.escalated_to_full === true ? 1 : 0,
        bridge?.ch_report_id ?? null,
        bridge?.tier ?? null,
        bridge?.patient_id_extracted ?? null,
        Array.isArray(request.critic_issues) && request.critic_issues.length > 0 ? JSON.stringify(request.critic_issues) : null,
      ).lastInsertRowid,
    );
}

export default function qc({ db, state }) {
  db.exec(SCHEMA);
  const store = qcReviewStore(db);
  const reviewer = seedUsers.find((u) => u.role === 'qc_reviewer');
  if (reviewer && db.prepare('SELECT COUNT(*) AS n FROM qc_reviews').get().n === 0) {
    db.transaction(() => seedQcReviews(store, { uid: reviewer.uid }))();
  }

  state.qcFaults ??= [];
  const faults = scriptedFaults(state.qcFaults, ROUTES, (b) => {
    if (b.preset !== undefined && !PRESETS.includes(b.preset)) throw new HttpError(422, 'Unknown preset');
    if (b.events !== undefined && !Array.isArray(b.events)) throw new HttpError(422, 'events must be a list');
  });

  function eventsFor(body) {
    const source = text(body, 'source_report', MAX_SOURCE);
    const correction = text(body, 'correction', MAX_CORRECTION);
    if (!source.trim()) throw new HttpError(422, 'source_report required');
    if (!correction.trim()) throw new HttpError(422, 'correction required');
    const requestId = randomUUID();
    const { analysis, sections, result } = qcEdit(source, correction, requestId);
    return [
      { event: 'request_id', data: { request_id: requestId } },
      { event: 'change_analysis', data: analysis },
      ...sections.filter((s) => s.changed).map((s) => ({ event: 'section_complete', data: { section: s.name, content: s.body } })),
      { event: 'done', data: result },
    ];
  }

  function withPreset(events, preset) {
    const [first, plan] = events;
    const done = events.at(-1);
    switch (preset) {
      case 'error':
        return [first, plan, { event: 'error', message: 'QC pipeline failed' }];
      case 'error_no_message':
        return [first, plan, { event: 'error' }];
      case 'no_done':
        return events.slice(0, -1);
      case 'silence':
        return [first, { $silence: true }];
      case 'after_done':
        return [...events, { event: 'section_complete', data: { section: 'LATE', content: 'late' } }, { event: 'error', message: 'late' }];
      case 'unknown_kinds':
        return events.flatMap((e) => [{ event: 'heartbeat', data: {} }, { event: 'interrupt', data: {} }, e]);
      default:
        return events;
    }
  }

  async function stream(ctx) {
    const body = ctx.json();
    const fault = faults.take('edit-report-stream');
    const failed = faults.failure(fault);
    if (failed) return failed;
    let events = eventsFor(body);
    if (fault?.preset) events = withPreset(events, fault.preset);
    if (Array.isArray(fault?.events)) events = fault.events;
    const res = ctx.res;
    res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' });
    for (const e of events) {
      await faults.delay(fault, res);
      if (res.destroyed) return;
      if (e && typeof e === 'object' && '$silence' in e) return new Promise((r) => res.once('close', r));
      res.write(`data: ${JSON.stringify(e)}\n\n`);
      await sleep(15, res);
    }
    res.end();
  }

  const history = (ctx) => {
    const page = intQuery(ctx.query, 'page', { min: 1, max: 100000, fallback: 1 });
    const size = intQuery(ctx.query, 'page_size', { min: 1, max: 100, fallback: 20 });
    const uid = ctx.claims.sub;
    const rows = db
      .prepare('SELECT id, created_at, patient_info, change_type, execution_path, critic_passed, rejected_count FROM qc_reviews WHERE user_id = ? ORDER BY created_at DESC, id DESC LIMIT ? OFFSET ?')
      .all(uid, size, (page - 1) * size);
    const total = db.prepare('SELECT COUNT(*) AS n FROM qc_reviews WHERE user_id = ?').get(uid).n;
    const items = rows.map((r) => ({
      id: r.id,
      created_at: r.created_at,
      ...(r.patient_info ? { patient_info: parseColumn(r.patient_info, undefined) } : {}),
      change_type: r.change_type,
      execution_path: r.execution_path,
      critic_passed: r.critic_passed === 1,
      rejected_count: r.rejected_count,
    }));
    return { status: 200, body: { items, total } };
  };

  const stats = (ctx) => {
    const uid = ctx.claims.sub;
    const now = Date.now();
    const since = (ms) => new Date(ms).toISOString().replace('Z', '');
    const day = new Date(now);
    // The week starts on Monday, 00:00 UTC.
    const monday = Date.UTC(day.getUTCFullYear(), day.getUTCMonth(), day.getUTCDate()) - ((day.getUTCDay() + 6) % 7) * DAY;
    const one = (sql, ...args) => db.prepare(sql).get(uid, ...args).n;
    const byType = db
      .prepare("SELECT COALESCE(change_type, 'unknown') AS t, COUNT(*) AS n FROM qc_reviews WHERE user_id = ? AND created_at >= ? GROUP BY t ORDER BY t")
      .all(uid, since(now - 30 * DAY));
    return {
      status: 200,
      body: {
        total: one('SELECT COUNT(*) AS n FROM qc_reviews WHERE user_id = ?'),
        this_week: one('SELECT COUNT(*) AS n FROM qc_reviews WHERE user_id = ? AND created_at >= ?', since(monday)),
        passed: one('SELECT COUNT(*) AS n FROM qc_reviews WHERE user_id = ? AND critic_passed = 1'),
        by_change_type: Object.fromEntries(byType.map((r) => [r.t, r.n])),
      },
    };
  };

  const faulted = (route, run) => async (ctx) => {
    const fault = faults.take(route);
    await faults.delay(fault, ctx.res);
    return faults.failure(fault) ?? run(ctx);
  };

  return {
    // A reset leaves no review and no pending fault (the seeded history comes with a fresh start).
    reset() {
      db.exec('DELETE FROM qc_reviews');
      state.qcFaults.length = 0;
    },
    routes: {
      [`POST ${BASE}/parse-report`]: faulted('parse-report', (ctx) => {
        const source = text(ctx.json(), 'source_report', MAX_SOURCE);
        return { status: 200, body: { sections: qcSections(source) } };
      }),
      [`POST ${BASE}/edit-report-stream`]: stream,
      [`POST ${BASE}/save`]: faulted('save', (ctx) => {
        const body = ctx.json();
        text(body, 'source_report', MAX_SOURCE);
        text(body, 'edited_report', MAX_SOURCE);
        if (!Array.isArray(body.edited_sections) || !Array.isArray(body.iterations)) throw new HttpError(422, 'edited_sections and iterations must be lists');
        if (body.patient_info !== undefined && (body.patient_info === null || typeof body.patient_info !== 'object' || Array.isArray(body.patient_info))) {
          throw new HttpError(422, 'patient_info must be an object');
        }
        return { status: 200, body: { id: store(ctx.claims.sub, nowStamp(), body) } };
      }),
      [`GET ${BASE}/history`]: faulted('history', history),
      [`GET ${BASE}/stats`]: faulted('stats', stats),
      ...faults.endpoints('qc'),
    },
  };
}

/** A stored review's full request, for tests. */
export const storedQcRequest = (db, id) => parseColumn(db.prepare('SELECT request FROM qc_reviews WHERE id = ?').get(id)?.request ?? 'null', null);
