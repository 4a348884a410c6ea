// Identity stand-in: the account and secure-token REST calls the identity SDK makes in
// emulator mode. Tokens are HS256 JWTs the back-end stand-in verifies with the same secret.
import { randomBytes, randomUUID, scryptSync, timingSafeEqual } from 'node:crypto';
import { createService, sendJson, HttpError, hostsFrom, controlEnabled } from '../lib/service.mjs';
import { signToken, verifyToken, tokenSecret, tokenLifetime, projectIdOf } from '../lib/jwt.mjs';
import { seedUsers } from '../seed.mjs';

const TOOLKIT = '/identitytoolkit.googleapis.com/v1/';
const SECURETOKEN = '/securetoken.googleapis.com/v1/token';

function hashPassword(password) {
  const salt = randomBytes(16);
  return { salt, hash: scryptSync(password, salt, 32, { N: 1024 }) };
}

function checkPassword(user, password) {
  const h = scryptSync(password, user.salt, 32, { N: 1024 });
  return timingSafeEqual(h, user.hash);
}

const idError = (message) => new HttpError(400, message, { error: { code: 400, message, errors: [{ message, domain: 'global', reason: 'invalid' }] } });

export function createIdentity({ env = process.env, control = false } = {}) {
  const secret = tokenSecret(env);
  const projectId = projectIdOf(env);
  const ttl = tokenLifetime(env);
  const users = new Map(); // localId -> account
  const refreshTokens = new Map(); // token -> localId
  // Accounts deleted since the last seed: their tokens still carry a valid signature.
  const deleted = new Set();
  let issued = { signUp: 0, signIn: 0, refresh: 0 };
  // Failed sign-ins per e-mail address: {count, since}. Past the limit the address is locked
  // for the window, as the real service does.
  const failures = new Map();
  const maxFailures = Number(env.QUOREL_IDENTITY_MAX_FAILURES) > 0 ? Number(env.QUOREL_IDENTITY_MAX_FAILURES) : 5;
  const lockMs = 15 * 60 * 1000;

  function seed() {
    users.clear();
    refreshTokens.clear();
    deleted.clear();
    failures.clear();
    issued = { signUp: 0, signIn: 0, refresh: 0 };
    for (const u of seedUsers) addUser(u.uid, u.email, u.password, u.name);
  }

  function addUser(localId, email, password, displayName) {
    const now = Date.now();
    users.set(localId, { localId, email, displayName, ...hashPassword(password), createdAt: now, lastLoginAt: now, disabled: false });
  }

  function findByEmail(email) {
    const e = String(email).toLowerCase();
    for (const u of users.values()) if (u.email.toLowerCase() === e) return u;
    return null;
  }

  function mintTokens(user) {
    const iat = Math.floor(Date.now() / 1000);
    const idToken = signToken(
      {
        iss: `https://securetoken.google.com/${projectId}`,
        aud: projectId,
        auth_time: Math.floor(user.lastLoginAt / 1000),
        user_id: user.localId,
        sub: user.localId,
        iat,
        exp: iat + ttl,
        email: user.email,
        email_verified: false,
        firebase: { identities: { email: [user.email] }, sign_in_provider: 'password' },
      },
      secret,
    );
    const refreshToken = randomBytes(24).toString('base64url');
    refreshTokens.set(refreshToken, user.localId);
    return { idToken, refreshToken, expiresIn: String(ttl) };
  }

  function userFromIdToken(idToken) {
    const claims = verifyToken(idToken, secret, { audience: projectId, maxLifetimeSec: ttl });
    const user = claims && users.get(claims.sub);
    if (!user) throw idError('INVALID_ID_TOKEN');
    return user;
  }

  function validCredentials(body) {
    if (!body.email) throw idError('MISSING_EMAIL');
    if (typeof body.email !== 'string' || !/^[^@\s]+@[^@\s]+\.[^@\s]+$/.test(body.email)) throw idError('INVALID_EMAIL');
    if (!body.password) throw idError('MISSING_PASSWORD');
    if (typeof body.password !== 'string') throw idError('INVALID_PASSWORD');
  }

  function readJson(ctx) {
    if (!ctx.bodyText) return {};
    try {
      const v = JSON.parse(ctx.bodyText);
      if (v && typeof v === 'object') return v;
    } catch {}
    throw idError('INVALID_JSON_PAYLOAD');
  }

  async function handle(req, res, ctx) {
    if (req.method !== 'POST') return;
    const { path } = ctx;
    if (path === SECURETOKEN) {
      const form = new URLSearchParams(ctx.bodyText);
      let grant = form.get('grant_type');
      let token = form.get('refresh_token');
      if (!grant && ctx.bodyText.startsWith('{')) {
        const j = readJson(ctx);
        grant = j.grant_type ?? j.grantType;
        token = j.refresh_token ?? j.refreshToken;
      }
      if (grant !== 'refresh_token') throw idError('INVALID_GRANT_TYPE');
      if (!token) throw idError('MISSING_REFRESH_TOKEN');
      const uid = refreshTokens.get(token);
      const user = uid && users.get(uid);
      if (!user) throw idError('INVALID_REFRESH_TOKEN');
      if (user.disabled) throw idError('USER_DISABLED');
      // Like the real service, a refresh token stays valid and comes back unchanged, so the
      // two windows that share one can both refresh.
      const t = mintTokens(user);
      refreshTokens.delete(t.refreshToken);
      t.refreshToken = token;
      issued.refresh++;
      return sendJson(res, 200, {
        access_token: t.idToken,
        expires_in: t.expiresIn,
        token_type: 'Bearer',
        refresh_token: t.refreshToken,
        id_token: t.idToken,
        user_id: user.localId,
        project_id: projectId,
      });
    }
    if (!path.startsWith(TOOLKIT)) return;
    const op = path.slice(TOOLKIT.length);
    const body = readJson(ctx);
    switch (op) {
      case 'accounts:signUp': {
        validCredentials(body);
        if (findByEmail(body.email)) throw idError('EMAIL_EXISTS');
        if (body.password.length < 6) throw idError('WEAK_PASSWORD : Password should be at least 6 characters');
        const localId = randomUUID().replace(/-/g, '').slice(0, 28);
        addUser(localId, body.email, body.password, body.displayName);
        const user = users.get(localId);
        issued.signUp++;
        return sendJson(res, 200, { kind: 'identitytoolkit#SignupNewUserResponse', localId, email: user.email, ...mintTokens(user) });
      }
      case 'accounts:signInWithPassword': {
        validCredentials(body);
        const key = body.email.toLowerCase();
        const seen = failures.get(key);
        if (seen && Date.now() - seen.since > lockMs) failures.delete(key);
        if ((failures.get(key)?.count ?? 0) >= maxFailures) {
          throw idError(
            'TOO_MANY_ATTEMPTS_TRY_LATER : Access to this account has been temporarily disabled due to many failed login attempts. You can try again later.',
          );
        }
        const user = findByEmail(body.email);
        // E-mail enumeration protection: an unknown address and a wrong password read the same.
        if (!user || !checkPassword(user, body.password)) {
          const f = failures.get(key) ?? { count: 0, since: Date.now() };
          f.count += 1;
          failures.set(key, f);
          throw idError('INVALID_LOGIN_CREDENTIALS');
        }
        if (user.disabled) throw idError('USER_DISABLED');
        failures.delete(key);
        user.lastLoginAt = Date.now();
        issued.signIn++;
        return sendJson(res, 200, {
          kind: 'identitytoolkit#VerifyPasswordResponse',
          localId: user.localId,
          email: user.email,
          displayName: user.displayName ?? '',
          registered: true,
          ...mintTokens(user),
        });
      }
      case 'accounts:lookup': {
        const user = userFromIdToken(body.idToken);
        return sendJson(res, 200, {
          kind: 'identitytoolkit#GetAccountInfoResponse',
          users: [
            {
              localId: user.localId,
              email: user.email,
              displayName: user.displayName,
              emailVerified: false,
              disabled: user.disabled,
              providerUserInfo: [{ providerId: 'password', email: user.email, federatedId: user.email, rawId: user.email }],
              passwordUpdatedAt: user.createdAt,
              validSince: String(Math.floor(user.createdAt / 1000)),
              lastLoginAt: String(user.lastLoginAt),
              createdAt: String(user.createdAt),
            },
          ],
        });
      }
      case 'accounts:delete': {
        const user = userFromIdToken(body.idToken);
        users.delete(user.localId);
        deleted.add(user.localId);
        for (const [t, uid] of refreshTokens) if (uid === user.localId) refreshTokens.delete(t);
        return sendJson(res, 200, { kind: 'identitytoolkit#DeleteAccountResponse' });
      }
      default:
        throw idError('OPERATION_NOT_ALLOWED');
    }
  }

  seed();
  const service = createService({
    name: 'identity',
    control,
    handle,
    allowHeaders:
      'Content-Type, Authorization, X-Client-Version, X-Firebase-Gmpid, X-Firebase-Client, X-Firebase-AppCheck, X-Firebase-Locale',
    onReset: () => seed(),
    controlRoutes: (method, path, body) => {
      if (method === 'GET' && path === '/__control/accounts') {
        return { body: { accounts: [...users.values()].map((u) => ({ localId: u.localId, email: u.email, disabled: u.disabled })), issued } };
      }
      if (method === 'POST' && path === '/__control/disable') {
        const u = findByEmail(body.email ?? '');
        if (!u) return { status: 404, body: { detail: 'No such account' } };
        u.disabled = body.disabled !== false;
        return { body: { ok: true } };
      }
      return null;
    },
  });
  return { ...service, mintFor: (uid) => mintTokens(users.get(uid)), isDeleted: (uid) => deleted.has(uid), projectId };
}

export async function startIdentity({ port, hosts, env = process.env, control } = {}) {
  const svc = createIdentity({ env, control: controlEnabled({ control }, env) });
  const p = await svc.listen(port ?? Number(env.QUOREL_IDENTITY_PORT ?? 9099), hosts ?? hostsFrom(env.QUOREL_IDENTITY_HOST, ['127.0.0.1']));
  return { ...svc, port: p };
}
