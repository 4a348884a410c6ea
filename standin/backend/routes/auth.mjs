// "/api/v2/auth": sign-in registration, the caller's record and profile changes.
import { HttpError } from '../../lib/service.mjs';
import { verifyToken } from '../../lib/jwt.mjs';
import { findUser, registerLogin, toBackendUser, parsePrefs } from '../users.mjs';

const DETAIL_LEVELS = new Set(['simple', 'enhanced']);
const REPORT_PREFS = { impression: ['concise', 'standard', 'descriptive'], normals: ['brief', 'standard', 'exhaustive'], advice: ['include', 'omit'] };

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

/** The onboarding answers as they may be stored; anything else names the field it fails on. */
function readOnboarding(o) {
  if (!isObject(o)) throw new HttpError(422, 'Invalid onboarding');
  if ('report_prefs' in o) {
    const p = o.report_prefs;
    if (!isObject(p)) throw new HttpError(422, 'Invalid onboarding.report_prefs');
    for (const [key, allowed] of Object.entries(REPORT_PREFS)) {
      if (!allowed.includes(p[key])) throw new HttpError(422, `Invalid onboarding.report_prefs.${key}`);
    }
    const extra = Object.keys(p).find((k) => !(k in REPORT_PREFS));
    if (extra !== undefined) throw new HttpError(422, `Invalid onboarding.report_prefs.${extra}`);
  }
  if ('max_cases_per_day' in o && (typeof o.max_cases_per_day !== 'string' || o.max_cases_per_day.length > 20)) {
    throw new HttpError(422, 'Invalid onboarding.max_cases_per_day');
  }
  if ('avg_minutes_per_report' in o) {
    const n = o.avg_minutes_per_report;
    if (typeof n !== 'number' || !Number.isFinite(n) || n < 0 || n > 1440) throw new HttpError(422, 'Invalid onboarding.avg_minutes_per_report');
  }
  if (JSON.stringify(o).length > 10000) throw new HttpError(422, 'Invalid onboarding');
  return o;
}

function optText(body, key, max = 200) {
  if (!(key in body)) return undefined;
  const v = body[key];
  if (v !== null && (typeof v !== 'string' || v.length > max)) throw new HttpError(422, `Invalid ${key}`);
  return v;
}

export default function auth({ db, secret, audience, lifetime }) {
  const me = (ctx) => {
    const row = findUser(db, ctx.claims.sub);
    if (!row) throw new HttpError(404, 'User not found');
    return row;
  };
  return {
    routes: {
      'POST /api/v2/auth/login': (ctx) => {
        const body = ctx.json();
        if (typeof body.id_token !== 'string') throw new HttpError(422, 'id_token required');
        const claims = verifyToken(body.id_token, secret, { audience, maxLifetimeSec: lifetime });
        if (!claims || claims.sub !== ctx.claims.sub) throw new HttpError(401, 'Invalid id_token');
        return { status: 200, body: { user: toBackendUser(registerLogin(db, claims)) } };
      },
      'GET /api/v2/auth/me': (ctx) => ({ status: 200, body: toBackendUser(me(ctx)) }),
      'PUT /api/v2/auth/profile': (ctx) => {
        const row = me(ctx);
        const body = ctx.json();
        const name = optText(body, 'name');
        const specialization = optText(body, 'specialization');
        const region = optText(body, 'region');
        const prefs = parsePrefs(row.preferences);
        if ('report_detail_level' in body) {
          if (!DETAIL_LEVELS.has(body.report_detail_level)) throw new HttpError(422, 'Invalid report_detail_level');
          prefs.report_detail_level = body.report_detail_level;
        }
        if ('onboarding' in body) {
          const o = readOnboarding(body.onboarding);
          prefs.onboarding = { ...(prefs.onboarding ?? {}), ...o };
        }
        db.prepare(
          `UPDATE users SET name = COALESCE(?, name), specialization = COALESCE(?, specialization),
             region = COALESCE(?, region), preferences = ? WHERE firebase_uid = ?`,
        ).run(name ?? null, specialization ?? null, region ?? null, JSON.stringify(prefs), row.firebase_uid);
        return { status: 200, body: { user: toBackendUser(findUser(db, row.firebase_uid)) } };
      },
    },
  };
}
