// The back-end's user record and its wire form.
import { nowStamp } from './db.mjs';

function parsePrefs(text) {
  try {
    const v = JSON.parse(text);
    return v && typeof v === 'object' && !Array.isArray(v) ? v : {};
  } catch {
    return {};
  }
}

export function toBackendUser(row) {
  return {
    firebase_uid: row.firebase_uid,
    name: row.name,
    email: row.email,
    specialization: row.specialization,
    region: row.region,
    role: row.role ?? 'radiologist',
    preferences: parsePrefs(row.preferences),
    created_at: row.created_at,
    last_login: row.last_login,
  };
}

export function findUser(db, uid) {
  return db.prepare('SELECT * FROM users WHERE firebase_uid = ?').get(uid) ?? null;
}

export function registerLogin(db, claims) {
  const stamp = nowStamp();
  const existing = findUser(db, claims.sub);
  if (existing) {
    db.prepare('UPDATE users SET last_login = ? WHERE firebase_uid = ?').run(stamp, claims.sub);
  } else {
    db.prepare(
      "INSERT INTO users (firebase_uid, name, email, role, preferences, created_at, last_login) VALUES (?, ?, ?, 'radiologist', '{}', ?, ?)",
    ).run(claims.sub, '', typeof claims.email === 'string' ? claims.email : '', stamp, stamp);
  }
  return findUser(db, claims.sub);
}

export { parsePrefs };
