// "/api/v2/macros": the caller's macros and the system macros (read-only). Deleting a macro is
// its deactivation. An update that leaves out referring_physician_fk keeps the stored link.
import { HttpError } from '../../lib/service.mjs';
import { idParam, pageQuery, activeFilter, pagination } from '../router.mjs';
import { nowStamp } from '../db.mjs';
import { ensureLibrarySchema } from '../library-seed.mjs';

const BASE = '/api/v2/macros';
const MAX_TEXT = 20000;

export default function macros({ db }) {
  ensureLibrarySchema(db);
  const studiesOf = (id) =>
    db.prepare('SELECT s.id, s.study_name, s.modality FROM macro_studies m JOIN studies s ON s.id = m.study_fk WHERE m.macro_id = ? ORDER BY s.id').all(id);
  const detail = (row) => ({
    id: row.id,
    user_id: row.user_id,
    pathology: row.pathology,
    standard_description: row.standard_description,
    is_system_macro: !!row.is_system_macro,
    referring_physician_fk: row.referring_physician_fk,
    is_active: !!row.is_active,
    created_at: row.created_at,
    updated_at: row.updated_at,
    studies: studiesOf(row.id),
  });
  const byId = (id) => db.prepare('SELECT * FROM macros WHERE id = ?').get(id);
  const visible = (ctx, id) => {
    const row = byId(id);
    if (!row || (row.user_id !== ctx.claims.sub && !row.is_system_macro)) throw new HttpError(404, 'Macro not found');
    return row;
  };
  const owned = (ctx, id) => {
    const row = visible(ctx, id);
    if (row.is_system_macro) throw new HttpError(403, 'System macros are read-only');
    return row;
  };

  const page = (ctx, where, args) => {
    const { page: pageNo, size, offset } = pageQuery(ctx.query);
    const [active, activeArgs] = activeFilter(ctx.query, 'is_active');
    const clause = where + active;
    const params = [...args, ...activeArgs];
    const total = db.prepare(`SELECT COUNT(*) AS n FROM macros WHERE ${clause}`).get(...params).n;
    const rows = db
      .prepare(
        `SELECT id, pathology, standard_description, is_active, created_at, updated_at,
           (SELECT COUNT(*) FROM macro_studies s WHERE s.macro_id = macros.id) AS study_count
         FROM macros WHERE ${clause} ORDER BY id LIMIT ? OFFSET ?`,
      )
      .all(...params, size, offset)
      .map((r) => ({ ...r, is_active: !!r.is_active }));
    const pages = Math.max(1, Math.ceil(total / size));
    return {
      status: 200,
      body: { macros: rows, pagination: pagination(pageNo, size, total, pages) },
    };
  };

  const readInput = (ctx, body) => {
    for (const [key, message] of [['pathology', 'Pathology is required'], ['standard_description', 'Standard description is required']]) {
      if (typeof body[key] !== 'string' || !body[key].trim() || body[key].length > MAX_TEXT) throw new HttpError(422, message);
    }
    const ids = body.study_ids ?? null;
    if (ids !== null && (!Array.isArray(ids) || !ids.every((x) => Number.isInteger(x) && x > 0))) throw new HttpError(422, 'study_ids must be a list of ids');
    for (const id of ids ?? []) if (!db.prepare('SELECT 1 FROM studies WHERE id = ?').get(id)) throw new HttpError(422, 'Unknown study');
    const out = { pathology: body.pathology.trim(), standard_description: body.standard_description.trim(), study_ids: [...new Set(ids ?? [])] };
    if ('referring_physician_fk' in body) {
      const fk = body.referring_physician_fk;
      if (fk !== null && !(Number.isInteger(fk) && db.prepare('SELECT 1 FROM physicians WHERE id = ? AND user_id = ?').get(fk, ctx.claims.sub))) {
        throw new HttpError(422, 'Unknown referring physician');
      }
      out.referring_physician_fk = fk;
    }
    return out;
  };
  const writeStudies = (id, ids) => {
    db.prepare('DELETE FROM macro_studies WHERE macro_id = ?').run(id);
    const ins = db.prepare('INSERT INTO macro_studies (macro_id, study_fk) VALUES (?, ?)');
    for (const fk of ids) ins.run(id, fk);
  };
  const setActive = (ctx, active) => {
    const id = idParam(ctx.params.id, 'macro id');
    owned(ctx, id);
    db.prepare('UPDATE macros SET is_active = ?, updated_at = ? WHERE id = ?').run(active ? 1 : 0, nowStamp(), id);
    return { status: 200, body: { message: active ? 'Macro activated' : 'Macro deactivated', macro_id: id, is_active: active } };
  };

  return {
    routes: {
      [`GET ${BASE}`]: (ctx) => page(ctx, 'user_id = ? AND is_system_macro = 0', [ctx.claims.sub]),
      [`GET ${BASE}/system`]: (ctx) => page(ctx, 'is_system_macro = 1', []),
      [`GET ${BASE}/:id`]: (ctx) => ({ status: 200, body: detail(visible(ctx, idParam(ctx.params.id, 'macro id'))) }),
      [`POST ${BASE}`]: (ctx) => {
        const f = readInput(ctx, ctx.json());
        const now = nowStamp();
        const id = db.transaction(() => {
          const newId = Number(
            db
              .prepare('INSERT INTO macros (user_id, pathology, standard_description, referring_physician_fk, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)')
              .run(ctx.claims.sub, f.pathology, f.standard_description, f.referring_physician_fk ?? null, now, now).lastInsertRowid,
          );
          writeStudies(newId, f.study_ids);
          return newId;
        })();
        return { status: 201, body: detail(byId(id)) };
      },
      [`PUT ${BASE}/:id`]: (ctx) => {
        const id = idParam(ctx.params.id, 'macro id');
        const body = ctx.json();
        const row = owned(ctx, id);
        const f = readInput(ctx, body);
        db.transaction(() => {
          db.prepare('UPDATE macros SET pathology = ?, standard_description = ?, referring_physician_fk = ?, updated_at = ? WHERE id = ?').run(
            f.pathology, f.standard_description, 'referring_physician_fk' in f ? f.referring_physician_fk : row.referring_physician_fk, nowStamp(), id,
          );
          writeStudies(id, f.study_ids);
        })();
        return { status: 200, body: detail(byId(id)) };
      },
      [`PATCH ${BASE}/:id/deactivate`]: (ctx) => setActive(ctx, false),
      [`PATCH ${BASE}/:id/activate`]: (ctx) => setActive(ctx, true),
    },
  };
}
