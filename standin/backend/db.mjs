// SQLite storage of the back-end stand-in. Every statement is prepared with bound parameters.
import Database from 'better-sqlite3';
import { seedUsers, seedStudies, seedTemplates, seedSystemTemplates, seedLibrary } from '../seed.mjs';

export const nowStamp = () => new Date().toISOString().replace('Z', '');

/** A stored JSON column's value, or `fallback` where it does not parse. */
export function parseColumn(text, fallback) {
  try {
    return JSON.parse(text);
  } catch {
    return fallback;
  }
}

const SCHEMA = `
CREATE TABLE IF NOT EXISTS users (
  firebase_uid TEXT PRIMARY KEY,
  name TEXT NOT NULL DEFAULT '',
  email TEXT NOT NULL DEFAULT '',
  specialization TEXT,
  region TEXT,
  role TEXT,
  preferences TEXT NOT NULL DEFAULT '{}',
  created_at TEXT NOT NULL,
  last_login TEXT
);
CREATE TABLE IF NOT EXISTS studies (
  id INTEGER PRIMARY KEY,
  study_name TEXT NOT NULL,
  modality TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS templates (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id TEXT,
  name TEXT NOT NULL,
  study_fk INTEGER REFERENCES studies(id),
  referring_physician_fk INTEGER,
  sections TEXT NOT NULL DEFAULT '[]',
  description TEXT NOT NULL DEFAULT '',
  is_default INTEGER NOT NULL DEFAULT 0,
  is_system_template INTEGER NOT NULL DEFAULT 0,
  is_active INTEGER NOT NULL DEFAULT 1,
  protocol TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
`;

export function openDb(file = ':memory:') {
  const db = new Database(file);
  db.pragma('foreign_keys = ON');
  db.exec(SCHEMA);
  return db;
}

export function seedDb(db) {
  const empty = db.prepare('SELECT COUNT(*) AS n FROM users').get().n === 0;
  if (!empty) return;
  const insUser = db.prepare(
    'INSERT INTO users (firebase_uid, name, email, specialization, region, role, preferences, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)',
  );
  const insStudy = db.prepare('INSERT INTO studies (id, study_name, modality) VALUES (?, ?, ?)');
  const radiologist = seedUsers.find((u) => u.role === 'radiologist');
  db.transaction(() => {
    const stamp = nowStamp();
    for (const u of seedUsers) {
      insUser.run(u.uid, u.name, u.email, u.specialization, u.region, u.role, JSON.stringify({ report_detail_level: 'simple' }), stamp);
    }
    for (const s of seedStudies) insStudy.run(s.id, s.study_name, s.modality);
    for (const t of seedTemplates) insertTemplate(db, { ...t, user_id: radiologist.uid });
    for (const t of seedSystemTemplates) insertTemplate(db, { ...t, user_id: null, is_system_template: true });
  })();
  seedLibrary(db, { ownerUid: radiologist.uid });
}

export function resetDb(db) {
  db.exec('DELETE FROM templates; DELETE FROM studies; DELETE FROM users; DELETE FROM sqlite_sequence;');
  seedDb(db);
}

export function insertTemplate(db, t) {
  const stamp = nowStamp();
  const info = db
    .prepare(
      `INSERT INTO templates (user_id, name, study_fk, referring_physician_fk, sections, description, is_default,
         is_system_template, is_active, protocol, created_at, updated_at)
       VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
    )
    .run(
      t.user_id ?? null,
      t.name,
      t.study_fk ?? null,
      t.referring_physician_fk ?? null,
      JSON.stringify(t.sections ?? []),
      t.description ?? '',
      t.is_default ? 1 : 0,
      t.is_system_template ? 1 : 0,
      t.is_active === false ? 0 : 1,
      t.protocol ?? null,
      stamp,
      stamp,
    );
  return Number(info.lastInsertRowid);
}
