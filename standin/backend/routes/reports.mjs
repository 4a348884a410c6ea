// "/api/v2/reports": the caller's stored reports and their versions. The tables hang off the
// users table, so a reset of the seed clears them too.
import { HttpError } from '../../lib/service.mjs';
import { idParam, intQuery, pageQuery, pagination } from '../router.mjs';
import { nowStamp, parseColumn } from '../db.mjs';

const SCHEMA = `
CREATE TABLE IF NOT EXISTS reports (
  report_id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id TEXT NOT NULL REFERENCES users(firebase_uid) ON DELETE CASCADE,
  title TEXT,
  transcript TEXT NOT NULL DEFAULT '',
  age REAL,
  gender TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS report_versions (
  version_id INTEGER PRIMARY KEY AUTOINCREMENT,
  report_id INTEGER NOT NULL REFERENCES reports(report_id) ON DELETE CASCADE,
  version_number INTEGER NOT NULL,
  version_label TEXT,
  restructure_report TEXT NOT NULL DEFAULT '',
  findings TEXT NOT NULL DEFAULT '',
  template_id INTEGER,
  diagnosis_tags TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
`;

const MAX_TEXT = 200000;

function versionWire(row) {
  return {
    version_id: row.version_id,
    version_number: row.version_number,
    version_label: row.version_label,
    created_at: row.created_at,
    updated_at: row.updated_at,
    restructure_report: row.restructure_report,
    findings: row.findings,
    template_id: row.template_id,
    diagnosis_tags: parseColumn(row.diagnosis_tags, null),
  };
}

const text = (body, key, { nullable = true, max = MAX_TEXT } = {}) => {
  if (!(key in body)) return undefined;
  const v = body[key];
  if (v === null && nullable) return null;
  if (typeof v !== 'string' || v.length > max) throw new HttpError(422, `Invalid ${key}`);
  return v;
};

/** Storage helpers shared with the generation streams. */
export function reportStore(db) {
  db.exec(SCHEMA);
  const latest = (id) =>
    db.prepare('SELECT * FROM report_versions WHERE report_id = ? ORDER BY version_number DESC LIMIT 1').get(id);
  const wire = (row) => ({
    report_id: row.report_id,
    title: row.title,
    transcript: row.transcript,
    age: row.age,
    gender: row.gender,
    created_at: row.created_at,
    updated_at: row.updated_at,
    latest_version: versionWire(latest(row.report_id)),
  });
  const addVersion = (reportId, f) => {
    const stamp = nowStamp();
    const n = (db.prepare('SELECT MAX(version_number) AS n FROM report_versions WHERE report_id = ?').get(reportId).n ?? 0) + 1;
    const info = db
      .prepare(
        `INSERT INTO report_versions (report_id, version_number, version_label, restructure_report, findings, template_id, diagnosis_tags, created_at, updated_at)
         VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)`,
      )
      .run(reportId, n, f.version_label ?? null, f.restructure_report ?? '', f.findings ?? '', f.template_id ?? null, f.diagnosis_tags ? JSON.stringify(f.diagnosis_tags) : null, stamp, stamp);
    db.prepare('UPDATE reports SET updated_at = ? WHERE report_id = ?').run(stamp, reportId);
    return db.prepare('SELECT * FROM report_versions WHERE version_id = ?').get(Number(info.lastInsertRowid));
  };
  return {
    wire,
    versionWire,
    create(uid, f) {
      if (!db.prepare('SELECT 1 FROM users WHERE firebase_uid = ?').get(uid)) throw new HttpError(404, 'User not registered');
      const stamp = nowStamp();
      return db.transaction(() => {
        const info = db
          .prepare('INSERT INTO reports (user_id, title, transcript, age, gender, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)')
          .run(uid, f.title ?? null, f.transcript ?? '', f.age ?? null, f.gender ?? null, stamp, stamp);
        const id = Number(info.lastInsertRowid);
        addVersion(id, f);
        return id;
      })();
    },
    /** The report if the caller owns it, else a 404 (another user's report is not revealed). */
    owned(uid, id) {
      const row = db.prepare('SELECT * FROM reports WHERE report_id = ? AND user_id = ?').get(id, uid);
      if (!row) throw new HttpError(404, 'Report not found');
      return row;
    },
    /** The latest version's text changes in place; a rebuild with a template names it too. */
    setLatestText(id, textValue, { templateId } = {}) {
      const v = latest(id);
      const stamp = nowStamp();
      db.prepare('UPDATE report_versions SET restructure_report = ?, template_id = ?, updated_at = ? WHERE version_id = ?').run(
        textValue,
        templateId ?? v.template_id,
        stamp,
        v.version_id,
      );
      db.prepare('UPDATE reports SET updated_at = ? WHERE report_id = ?').run(stamp, id);
    },
    setDetails(id, f) {
      const row = db.prepare('SELECT * FROM reports WHERE report_id = ?').get(id);
      db.prepare('UPDATE reports SET title = ?, transcript = ?, age = ?, gender = ?, updated_at = ? WHERE report_id = ?').run(
        f.title !== undefined ? f.title : row.title,
        f.transcript !== undefined ? f.transcript : row.transcript,
        f.age !== undefined ? f.age : row.age,
        f.gender !== undefined ? f.gender : row.gender,
        nowStamp(),
        id,
      );
    },
    addVersion,
  };
}

export default function reports({ db }) {
  const store = reportStore(db);
  const E = '/api/v2/reports';

  const readCreate = (body) => {
    const f = {
      title: text(body, 'title'),
      transcript: text(body, 'transcript', { nullable: false }),
      gender: text(body, 'gender', { max: 40 }),
      restructure_report: text(body, 'restructure_report', { nullable: false }),
      findings: text(body, 'findings', { nullable: false }),
      version_label: text(body, 'version_label', { max: 200 }),
    };
    if ('age' in body && body.age !== null && !(typeof body.age === 'number' && body.age >= 0 && body.age < 200)) throw new HttpError(422, 'Invalid age');
    f.age = body.age;
    if ('template_id' in body && body.template_id !== null && !(Number.isInteger(body.template_id) && body.template_id > 0)) throw new HttpError(422, 'Invalid template_id');
    f.template_id = body.template_id;
    if ('diagnosis_tags' in body && body.diagnosis_tags !== null) {
      if (!Array.isArray(body.diagnosis_tags) || !body.diagnosis_tags.every((t) => typeof t === 'string' && t.length <= 200)) throw new HttpError(422, 'Invalid diagnosis_tags');
      f.diagnosis_tags = body.diagnosis_tags;
    }
    return f;
  };
  const requireText = (body) => {
    const v = text(body, 'restructure_report', { nullable: false });
    if (v === undefined) throw new HttpError(422, 'restructure_report required');
    return v;
  };

  return {
    store,
    routes: {
      [`GET ${E}`]: (ctx) => {
        const { page, size, offset } = pageQuery(ctx.query);
        const uid = ctx.claims.sub;
        const total = db.prepare('SELECT COUNT(*) AS n FROM reports WHERE user_id = ?').get(uid).n;
        const rows = db
          .prepare('SELECT * FROM reports WHERE user_id = ? ORDER BY report_id DESC LIMIT ? OFFSET ?')
          .all(uid, size, offset);
        const totalPages = Math.ceil(total / size);
        return {
          status: 200,
          body: {
            reports: rows.map(store.wire),
            pagination: pagination(page, size, total, totalPages),
          },
        };
      },
      [`GET ${E}/:id`]: (ctx) => ({ status: 200, body: store.wire(store.owned(ctx.claims.sub, idParam(ctx.params.id, 'report id'))) }),
      [`POST ${E}`]: (ctx) => {
        const body = ctx.json();
        // Nothing to store is not a report.
        if (Object.keys(body).length === 0) throw new HttpError(422, 'A report body is required');
        const id = store.create(ctx.claims.sub, readCreate(body));
        return { status: 201, body: store.wire(store.owned(ctx.claims.sub, id)) };
      },
      // The floater's saves: the latest version's text changes in place.
      [`PUT ${E}/:id`]: (ctx) => {
        const id = idParam(ctx.params.id, 'report id');
        store.owned(ctx.claims.sub, id);
        store.setLatestText(id, requireText(ctx.json()));
        return { status: 200, body: store.wire(store.owned(ctx.claims.sub, id)) };
      },
      [`DELETE ${E}/:id`]: (ctx) => {
        const id = idParam(ctx.params.id, 'report id');
        store.owned(ctx.claims.sub, id);
        db.prepare('DELETE FROM reports WHERE report_id = ?').run(id);
        return { status: 204 };
      },
      // Newest first; callers order by version_number themselves.
      [`GET ${E}/:id/versions`]: (ctx) => {
        const id = idParam(ctx.params.id, 'report id');
        store.owned(ctx.claims.sub, id);
        const limit = intQuery(ctx.query, 'limit', { min: 1, max: 100, fallback: 5 });
        const rows = db.prepare('SELECT * FROM report_versions WHERE report_id = ? ORDER BY version_number DESC LIMIT ?').all(id, limit);
        const total = db.prepare('SELECT COUNT(*) AS n FROM report_versions WHERE report_id = ?').get(id).n;
        return { status: 200, body: { versions: rows.map(versionWire), total_versions: total } };
      },
      [`POST ${E}/:id/versions`]: (ctx) => {
        const id = idParam(ctx.params.id, 'report id');
        const latest = store.owned(ctx.claims.sub, id) && store.wire(store.owned(ctx.claims.sub, id)).latest_version;
        const v = store.addVersion(id, { restructure_report: requireText(ctx.json()), template_id: latest.template_id });
        return { status: 201, body: versionWire(v) };
      },
    },
  };
}
