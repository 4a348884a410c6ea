// HS256 JWT-shaped tokens shared by the identity and back-end stand-ins.
import { createHmac, timingSafeEqual } from 'node:crypto';

export const DEV_TOKEN_SECRET = 'quorel-dev-token-secret';

export function tokenSecret(env = process.env) {
  return env.QUOREL_TOKEN_SECRET || DEV_TOKEN_SECRET;
}

/** The lifetime of an identity token in seconds, as the identity stand-in issues them. */
export function tokenLifetime(env = process.env) {
  return Number(env.QUOREL_TOKEN_TTL_SEC) > 0 ? Number(env.QUOREL_TOKEN_TTL_SEC) : 3600;
}

export function projectIdOf(env = process.env) {
  return env.QUOREL_FIREBASE_PROJECT_ID || 'quorel-local';
}

const b64url = (buf) => Buffer.from(buf).toString('base64url');

export function signToken(claims, secret) {
  const head = b64url(JSON.stringify({ alg: 'HS256', typ: 'JWT' }));
  const body = b64url(JSON.stringify(claims));
  const sig = createHmac('sha256', secret).update(`${head}.${body}`).digest('base64url');
  return `${head}.${body}.${sig}`;
}

// Returns the claims, or null when the token is malformed, forged, expired, not yet valid, for
// another project or valid for longer than `maxLifetimeSec` (no token is issued for longer).
export function verifyToken(token, secret, { audience, maxLifetimeSec, nowSec = Math.floor(Date.now() / 1000) } = {}) {
  if (typeof token !== 'string') return null;
  const parts = token.split('.');
  if (parts.length !== 3) return null;
  const [head, body, sig] = parts;
  // The signature must be the computed one, character for character: decoding first would let
  // padding and the unused bits of the last character through.
  const want = Buffer.from(createHmac('sha256', secret).update(`${head}.${body}`).digest('base64url'));
  const got = Buffer.from(sig);
  if (got.length !== want.length || !timingSafeEqual(got, want)) return null;
  let claims;
  try {
    const header = JSON.parse(Buffer.from(head, 'base64url').toString('utf8'));
    if (header.alg !== 'HS256') return null;
    claims = JSON.parse(Buffer.from(body, 'base64url').toString('utf8'));
  } catch {
    return null;
  }
  if (!claims || typeof claims !== 'object' || typeof claims.exp !== 'number' || claims.exp <= nowSec) return null;
  // Issued or valid only from a time still to come: not yet a token.
  if (typeof claims.iat !== 'number' || claims.iat > nowSec) return null;
  if (claims.nbf !== undefined && (typeof claims.nbf !== 'number' || claims.nbf > nowSec)) return null;
  if (maxLifetimeSec !== undefined && claims.exp > nowSec + maxLifetimeSec) return null;
  if (typeof claims.sub !== 'string' || !claims.sub) return null;
  if (audience !== undefined && (claims.aud !== audience || claims.iss !== `https://securetoken.google.com/${audience}`)) return null;
  return claims;
}
