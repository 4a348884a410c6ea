// "/api/v2/templates": the caller's templates and the system templates (read-only for everyone);
// "/api/v2/template-submissions": sample reports sent to be turned into templates, kept as received.
import { HttpError } from '../../lib/service.mjs';
import { idParam, pageQuery, activeFilter } from '../router.mjs';
import { nowStamp, insertTemplate, parseColumn } from '../db.mjs';
import { ensureLibrarySchema } from '../library-seed.mjs';

const SUBMISSIONS = '/api/v2/template-submissions';
const MAX_PASTE = 200000;
const MAX_FILES = 20;

const SELECT = `SELECT t.*, s.study_name AS s_name, s.modality AS s_modality
  FROM templates t LEFT JOIN studies s ON s.id = t.study_fk`;

export function toWire(row) {
  return {
    id: row.id,
    user_id: row.user_id,
    name: row.name,
    study_fk: row.study_fk,
    study: row.study_fk != null && row.s_name != null ? { study_name: row.s_name, modality: row.s_modality } : null,
    referring_physician_fk: row.referring_physician_fk,
    structure: { sections: parseColumn(row.sections, []) },
    description: row.description,
    is_default: !!row.is_default,
    is_system_template: !!row.is_system_template,
    is_active: !!row.is_active,
    created_at: row.created_at,
    updated_at: row.updated_at,
    protocol: row.protocol,
  };
}

function readFields(db, body, { partial }) {
  const out = {};
  if (!partial || 'name' in body) {
    if (typeof body.name !== 'string' || !body.name.trim() || body.name.length > 200) throw new HttpError(422, 'Invalid name');
    out.name = body.name.trim();
  }
  for (const key of ['study_fk', 'referring_physician_fk']) {
    if (!(key in body)) continue;
    const v = body[key];
    if (v !== null && !(Number.isInteger(v) && v > 0)) throw new HttpError(422, `Invalid ${key}`);
    out[key] = v;
  }
  if (out.study_fk != null && !db.prepare('SELECT 1 FROM studies WHERE id = ?').get(out.study_fk)) {
    throw new HttpError(422, 'Unknown study');
  }
  for (const key of ['description', 'protocol']) {
    if (!(key in body)) continue;
    const v = body[key];
    if (v !== null && (typeof v !== 'string' || v.length > 20000)) throw new HttpError(422, `Invalid ${key}`);
    out[key] = key === 'description' ? v ?? '' : v;
  }
  for (const key of ['is_default', 'is_active']) {
    if (!(key in body)) continue;
    if (typeof body[key] !== 'boolean') throw new HttpError(422, `Invalid ${key}`);
    out[key] = body[key];
  }
  if (!partial || 'structure' in body) {
    const s = body.structure;
    if (!s || !Array.isArray(s.sections) || !s.sections.every((x) => typeof x === 'string' && x.length <= 200)) {
      throw new HttpError(422, 'structure must be {sections: [text]}');
    }
    out.sections = s.sections;
  }
  return out;
}

export default function templates({ db }) {
  const page = (ctx, where, args) => {
    const { page: pageNo, size, offset } = pageQuery(ctx.query);
    const [active, activeArgs] = activeFilter(ctx.query, 't.is_active');
    const clause = where + active;
    const params = [...args, ...activeArgs];
    const total = db.prepare(`SELECT COUNT(*) AS n FROM templates t WHERE ${clause}`).get(...params).n;
    const rows = db.prepare(`${SELECT} WHERE ${clause} ORDER BY t.id LIMIT ? OFFSET ?`).all(...params, size, offset);
    return {
      status: 200,
      body: {
        templates: rows.map(toWire),
        pagination: { total, page: pageNo, page_size: size, total_pages: Math.ceil(total / size) },
      },
    };
  };

  const visible = (ctx, id) => {
    const row = db.prepare(`${SELECT} WHERE t.id = ? AND (t.user_id = ? OR t.is_system_template = 1)`).get(id, ctx.claims.sub);
    if (!row) throw new HttpError(404, 'Template not found');
    return row;
  };
  const owned = (ctx, id) => {
    const row = visible(ctx, id);
    if (row.is_system_template) throw new HttpError(403, 'System templates are read-only');
    if (row.user_id !== ctx.claims.sub) throw new HttpError(403, 'Template belongs to another user');
    return row;
  };

  ensureLibrarySchema(db);
  const submission = (ctx, kind, text, files) => {
    const id = Number(
      db
        .prepare('INSERT INTO template_submissions (user_id, kind, text, files, created_at) VALUES (?, ?, ?, ?, ?)')
        .run(ctx.claims.sub, kind, text, JSON.stringify(files), nowStamp()).lastInsertRowid,
    );
    return { status: 201, body: { submission_id: id, status: 'received', message: 'Submission received', files } };
  };

  return {
    routes: {
      'GET /api/v2/templates': (ctx) => page(ctx, 't.user_id = ? AND t.is_system_template = 0', [ctx.claims.sub]),
      'GET /api/v2/templates/system': (ctx) => page(ctx, 't.is_system_template = 1', []),
      'GET /api/v2/templates/:id': (ctx) => ({ status: 200, body: toWire(visible(ctx, idParam(ctx.params.id, 'template id'))) }),
      'POST /api/v2/templates': (ctx) => {
        const f = readFields(db, ctx.json(), { partial: false });
        const id = insertTemplate(db, { ...f, user_id: ctx.claims.sub });
        return { status: 201, body: toWire(db.prepare(`${SELECT} WHERE t.id = ?`).get(id)) };
      },
      'PUT /api/v2/templates/:id': (ctx) => {
        const id = idParam(ctx.params.id, 'template id');
        const body = ctx.json();
        const row = owned(ctx, id);
        const f = readFields(db, body, { partial: true });
        db.prepare(
          `UPDATE templates SET name = ?, study_fk = ?, referring_physician_fk = ?, sections = ?, description = ?,
             is_default = ?, is_active = ?, protocol = ?, updated_at = ? WHERE id = ?`,
        ).run(
          f.name ?? row.name,
          'study_fk' in f ? f.study_fk : row.study_fk,
          'referring_physician_fk' in f ? f.referring_physician_fk : row.referring_physician_fk,
          f.sections ? JSON.stringify(f.sections) : row.sections,
          f.description ?? row.description,
          'is_default' in f ? (f.is_default ? 1 : 0) : row.is_default,
          'is_active' in f ? (f.is_active ? 1 : 0) : row.is_active,
          'protocol' in f ? f.protocol : row.protocol,
          nowStamp(),
          id,
        );
        return { status: 200, body: toWire(db.prepare(`${SELECT} WHERE t.id = ?`).get(id)) };
      },
      'DELETE /api/v2/templates/:id': (ctx) => {
        const id = idParam(ctx.params.id, 'template id');
        owned(ctx, id);
        db.prepare('DELETE FROM templates WHERE id = ?').run(id);
        return { status: 204 };
      },
      [`POST ${SUBMISSIONS}/paste`]: (ctx) => {
        const { text } = ctx.json();
        if (typeof text !== 'string' || !text.trim()) throw new HttpError(422, 'text is required');
        if (text.length > MAX_PASTE) throw new HttpError(413, 'text is too long');
        return submission(ctx, 'paste', text, []);
      },
      [`POST ${SUBMISSIONS}/upload`]: async (ctx) => {
        const type = ctx.req.headers['content-type'] ?? '';
        if (!type.startsWith('multipart/form-data')) throw new HttpError(415, 'Expected multipart form');
        let form;
        try {
          form = await new Response(ctx.bodyBuffer, { headers: { 'content-type': type } }).formData();
        } catch {
          throw new HttpError(400, 'Malformed multipart body');
        }
        const parts = form.getAll('files').filter((f) => typeof f === 'object');
        if (parts.length === 0) throw new HttpError(422, 'At least one file is required');
        if (parts.length > MAX_FILES) throw new HttpError(413, 'Too many files');
        const files = parts.map((f) => ({ filename: f.name, size: f.size, content_type: f.type || null }));
        return submission(ctx, 'upload', null, files);
      },
    },
  };
}
