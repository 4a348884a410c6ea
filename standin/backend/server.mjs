// Back-end stand-in: REST families under one base path, bearer tokens from the identity
// stand-in, role checks by path family, SQLite storage.
import { createService, sendJson, sendEmpty, parseJsonBody, HttpError, hostsFrom, controlEnabled, isAllowedOrigin } from '../lib/service.mjs';
import { verifyToken, tokenSecret, tokenLifetime, projectIdOf } from '../lib/jwt.mjs';
import { openDb, seedDb, resetDb, insertTemplate } from './db.mjs';
import { findUser } from './users.mjs';
import { createRouter } from './router.mjs';
import health from './routes/health.mjs';
import auth from './routes/auth.mjs';
import templates from './routes/templates.mjs';
import faults from './routes/faults.mjs';
import reports from './routes/reports.mjs';
import generation from './routes/generation.mjs';
import validator from './routes/validator.mjs';
import dashboard from './routes/dashboard.mjs';
import qc from './routes/qc.mjs';
import studies from './routes/studies.mjs';
import physicians from './routes/physicians.mjs';
import macros from './routes/macros.mjs';
import insights from './routes/insights.mjs';

// Families whose every path needs one of these roles.
const FAMILY_ROLES = [
  { prefix: '/api/v5/insights', roles: ['admin'] },
  { prefix: '/api/v5/qc-review', roles: ['qc_reviewer', 'admin'] },
];

// The routes through which tests script answers and lay data: only for the tests.
const TEST_ROUTES = '/api/test/';

/**
 * `isAccountDeleted(uid)` answers whether the identity service has deleted the account (its
 * tokens are refused from then on); without it no account counts as deleted.
 */
export function createBackend({ env = process.env, control = false, isAccountDeleted = () => false } = {}) {
  const secret = tokenSecret(env);
  const lifetime = tokenLifetime(env);
  const audience = projectIdOf(env);
  const basePath = (env.QUOREL_BACKEND_BASE_PATH ?? '/agentic').replace(/\/+$/, '');
  const db = openDb(env.QUOREL_BACKEND_DB || ':memory:');
  seedDb(db);
  const state = { unauthorizedOnce: new Map(), missingTokenStatus: 401 };
  const deps = { db, secret, audience, lifetime, state };
  const families = [
    health(deps), auth(deps), templates(deps), faults(deps), reports(deps), generation(deps), validator(deps),
    studies(deps), physicians(deps), macros(deps), dashboard(deps), qc(deps), insights(deps),
  ];
  const router = createRouter(families);

  async function handle(req, res, ctx) {
    if (req.headers['x-timeout-ms'] !== undefined) {
      console.warn(`[backend] request carried X-Timeout-Ms: ${req.method} ${ctx.path}`);
    }
    if (!ctx.path.startsWith(basePath + '/') ) throw new HttpError(404, 'Not found');
    const path = ctx.path.slice(basePath.length);
    if (path.startsWith(TEST_ROUTES)) {
      if (!control) throw new HttpError(404, 'Not found');
      if (ctx.origin && !isAllowedOrigin(ctx.origin)) throw new HttpError(403, 'Origin not allowed');
    }
    const found = router.match(req.method, path);
    const family = FAMILY_ROLES.find((f) => path === f.prefix || path.startsWith(f.prefix + '/'));
    if (!found && !family) throw new HttpError(404, 'Not found');

    const call = { req, res, query: ctx.query, params: found?.params ?? {}, bodyBuffer: ctx.bodyBuffer, json: (opts) => parseJsonBody(ctx, opts), entry: ctx.entry };
    if (!found?.route.public) {
      const header = req.headers.authorization ?? '';
      const m = /^Bearer ([^\s]+)$/.exec(header);
      // A gateway in front of the back-end may answer a request without a token 403 (tests set it).
      if (!m && !header) throw new HttpError(state.missingTokenStatus, 'Not authenticated');
      const claims = m ? verifyToken(m[1], secret, { audience, maxLifetimeSec: lifetime }) : null;
      if (!claims || isAccountDeleted(claims.sub)) throw new HttpError(401, m ? 'Invalid or expired token' : 'Not authenticated');
      call.claims = claims;
      call.role = findUser(db, claims.sub)?.role ?? 'radiologist';
      const roles = family?.roles ?? found?.route.roles;
      if (roles && !roles.includes(call.role)) throw new HttpError(403, 'Insufficient role');
    }
    if (!found) throw new HttpError(404, 'Not found');
    const out = await found.route.handler(call);
    if (res.headersSent || res.writableEnded) return;
    if (!out || out.status === 204) return sendEmpty(res, 204);
    sendJson(res, out.status ?? 200, out.body);
  }

  const service = createService({
    name: 'backend',
    control,
    handle,
    allowHeaders: 'Content-Type, Authorization',
    onReset: () => {
      resetDb(db);
      state.unauthorizedOnce.clear();
      state.missingTokenStatus = 401;
      // Tables that do not hang off the users table are emptied by their own family.
      for (const f of families) f.reset?.();
    },
    controlRoutes: (method, path, body) => {
      if (method === 'GET' && path === '/__control/timeout-header') {
        // Requests (preflights included) that carried or announced X-Timeout-Ms.
        const hits = service.log.filter(
          (e) => e.headers['x-timeout-ms'] !== undefined || /x-timeout-ms/i.test(e.headers['access-control-request-headers'] ?? ''),
        );
        return { body: { hits } };
      }
      if (method === 'POST' && path === '/__control/seed-templates') {
        // {uid, count, prefix?, is_active?, system?}
        const count = Number(body.count);
        if (!Number.isInteger(count) || count < 0 || count > 5000) return { status: 400, body: { detail: 'Invalid count' } };
        if (!body.system && (typeof body.uid !== 'string' || !findUser(db, body.uid))) return { status: 400, body: { detail: 'Unknown uid' } };
        db.transaction(() => {
          for (let i = 0; i < count; i++) {
            insertTemplate(db, {
              user_id: body.system ? null : body.uid,
              name: `${body.prefix ?? 'Template'} ${i + 1}`,
              study_fk: 1,
              sections: ['Findings', 'Impression'],
              is_active: body.is_active !== false,
              is_system_template: !!body.system,
            });
          }
        })();
        return { body: { ok: true } };
      }
      if (method === 'POST' && path === '/__control/missing-token-status') {
        // {status: 401 or 403}: the answer to a request that carries no Authorization header.
        if (body.status !== 401 && body.status !== 403) return { status: 400, body: { detail: 'status must be 401 or 403' } };
        state.missingTokenStatus = body.status;
        return { body: { ok: true } };
      }
      if (method === 'POST' && path === '/__control/clear-templates') {
        db.prepare('DELETE FROM templates').run();
        return { body: { ok: true } };
      }
      return null;
    },
  });
  return { ...service, db, basePath };
}

export async function startBackend({ port, hosts, env = process.env, control, isAccountDeleted } = {}) {
  const svc = createBackend({ env, control: controlEnabled({ control }, env), isAccountDeleted });
  const p = await svc.listen(port ?? Number(env.QUOREL_BACKEND_PORT ?? 8003), hosts ?? hostsFrom(env.QUOREL_BACKEND_HOST, ['127.0.0.1', '::1']));
  const close = svc.close;
  return {
    ...svc,
    port: p,
    close: async () => {
      await close();
      svc.db.close();
    },
  };
}
