// "/api/v2/physicians": the caller's referring physicians with their study notes. Physicians are
// deleted, not deactivated; another user's physician is not found.
import { HttpError } from '../../lib/service.mjs';
import { idParam, pageQuery, activeFilter, pagination } from '../router.mjs';
import { nowStamp } from '../db.mjs';
import { ensureLibrarySchema } from '../library-seed.mjs';

const BASE = '/api/v2/physicians';
const MAX_TEXT = 5000;

const optionalText = (body, key, max = MAX_TEXT) => {
  const v = body[key];
  if (v === undefined || v === null) return null;
  if (typeof v !== 'string' || v.length > max) throw new HttpError(422, `Invalid ${key}`);
  return v.trim() === '' ? null : v.trim();
};

export default function physicians({ db }) {
  ensureLibrarySchema(db);
  const notesOf = (id) =>
    db.prepare('SELECT study_fk, note FROM physician_study_notes WHERE physician_id = ? ORDER BY position').all(id);
  const full = (row) => ({
    id: row.id,
    user_id: row.user_id,
    name: row.name,
    sub_specialty: row.sub_specialty,
    general_notes: row.general_notes,
    study_notes: notesOf(row.id),
    is_active: !!row.is_active,
    created_at: row.created_at,
    updated_at: row.updated_at,
  });
  const owned = (ctx, id) => {
    const row = db.prepare('SELECT * FROM physicians WHERE id = ?').get(id);
    if (!row || row.user_id !== ctx.claims.sub) throw new HttpError(404, 'Physician not found');
    return row;
  };
  const readInput = (body) => {
    if (typeof body.name !== 'string' || !body.name.trim() || body.name.length > 200) throw new HttpError(422, 'Physician name is required');
    const notes = body.study_notes ?? null;
    if (notes !== null && !Array.isArray(notes)) throw new HttpError(422, 'study_notes must be a list');
    for (const n of notes ?? []) {
      if (!n || !Number.isInteger(n.study_fk) || typeof n.note !== 'string' || !n.note.trim() || n.note.length > MAX_TEXT) {
        throw new HttpError(422, 'Each study note needs a study and a note');
      }
      if (!db.prepare('SELECT 1 FROM studies WHERE id = ?').get(n.study_fk)) throw new HttpError(422, 'Unknown study');
    }
    return {
      name: body.name.trim(),
      sub_specialty: optionalText(body, 'sub_specialty', 200),
      general_notes: optionalText(body, 'general_notes'),
      study_notes: notes,
    };
  };
  const writeNotes = (id, notes) => {
    db.prepare('DELETE FROM physician_study_notes WHERE physician_id = ?').run(id);
    const ins = db.prepare('INSERT INTO physician_study_notes (physician_id, study_fk, note, position) VALUES (?, ?, ?, ?)');
    (notes ?? []).forEach((n, i) => ins.run(id, n.study_fk, n.note.trim(), i));
  };

  return {
    routes: {
      [`GET ${BASE}`]: (ctx) => {
        const { page, size, offset } = pageQuery(ctx.query);
        const [active, activeArgs] = activeFilter(ctx.query, 'is_active');
        const where = 'user_id = ?' + active;
        const args = [ctx.claims.sub, ...activeArgs];
        const total = db.prepare(`SELECT COUNT(*) AS n FROM physicians WHERE ${where}`).get(...args).n;
        const rows = db
          .prepare(
            `SELECT p.id, p.name, p.sub_specialty, p.updated_at,
               (SELECT COUNT(*) FROM physician_study_notes n WHERE n.physician_id = p.id) AS study_note_count
             FROM physicians p WHERE ${where} ORDER BY p.id LIMIT ? OFFSET ?`,
          )
          .all(...args, size, offset);
        const pages = Math.max(1, Math.ceil(total / size));
        return {
          status: 200,
          body: { physicians: rows, pagination: pagination(page, size, total, pages) },
        };
      },
      [`GET ${BASE}/all`]: (ctx) => ({
        status: 200,
        body: db.prepare('SELECT id, name, sub_specialty FROM physicians WHERE user_id = ? AND is_active = 1 ORDER BY name').all(ctx.claims.sub),
      }),
      [`GET ${BASE}/:id`]: (ctx) => ({ status: 200, body: full(owned(ctx, idParam(ctx.params.id, 'physician id'))) }),
      [`POST ${BASE}`]: (ctx) => {
        const f = readInput(ctx.json());
        const now = nowStamp();
        const id = db.transaction(() => {
          const newId = Number(
            db
              .prepare('INSERT INTO physicians (user_id, name, sub_specialty, general_notes, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)')
              .run(ctx.claims.sub, f.name, f.sub_specialty, f.general_notes, now, now).lastInsertRowid,
          );
          writeNotes(newId, f.study_notes);
          return newId;
        })();
        return { status: 201, body: full(db.prepare('SELECT * FROM physicians WHERE id = ?').get(id)) };
      },
      [`PUT ${BASE}/:id`]: (ctx) => {
        const id = idParam(ctx.params.id, 'physician id');
        const body = ctx.json();
        owned(ctx, id);
        const f = readInput(body);
        db.transaction(() => {
          db.prepare('UPDATE physicians SET name = ?, sub_specialty = ?, general_notes = ?, updated_at = ? WHERE id = ?').run(
            f.name, f.sub_specialty, f.general_notes, nowStamp(), id,
          );
          // A list replaces the notes (an empty one clears them); null leaves them.
          if (f.study_notes !== null) writeNotes(id, f.study_notes);
        })();
        return { status: 200, body: full(db.prepare('SELECT * FROM physicians WHERE id = ?').get(id)) };
      },
      [`DELETE ${BASE}/:id`]: (ctx) => {
        const id = idParam(ctx.params.id, 'physician id');
        owned(ctx, id);
        db.prepare('DELETE FROM physicians WHERE id = ?').run(id);
        return { status: 204 };
      },
    },
  };
}
