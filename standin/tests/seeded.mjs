// Shared by the stand-in tests: the stand-ins on free ports with the seeded accounts signed in,
// and one JSON call to the back-end.
import { launchStandins } from '../launch.mjs';
import { seedUsers } from '../seed.mjs';

export async function seededToken(identityUrl, role) {
  const u = seedUsers.find((x) => x.role === role);
  const r = await fetch(`${identityUrl}/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword?key=k`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email: u.email, password: u.password, returnSecureToken: true }),
  });
  return (await r.json()).idToken;
}

/** The stand-ins on free ports and an id token per role (`tokens.radiologist`, ...). */
export async function launchSeeded(roles = []) {
  const s = await launchStandins({ backendPort: 0, identityPort: 0, collectorPort: 0, speechPort: 0 });
  const tokens = Object.fromEntries(await Promise.all(roles.map(async (role) => [role, await seededToken(s.urls.identity, role)])));
  return { s, tokens };
}

/**
 * A call to the back-end stand-in as `{ status, body }`: `body` goes out as JSON (`raw` as
 * it is), a JSON answer comes back parsed, another as its text, an empty one as null. No token, no
 * Authorization header.
 */
export async function backendCall(s, path, { token, method = 'GET', body, raw } = {}) {
  const headers = { 'Content-Type': 'application/json' };
  if (token) headers.Authorization = `Bearer ${token}`;
  const r = await fetch(s.urls.backend + path, { method, headers, body: raw ?? (body === undefined ? undefined : JSON.stringify(body)) });
  const text = await r.text();
  const json = r.headers.get('content-type')?.includes('json');
  return { status: r.status, body: !text ? null : json ? JSON.parse(text) : text };
}

/** Back to the seeded data set. */
export const resetBackend = (s) => fetch(`${new URL(s.urls.backend).origin}/__control/reset`, { method: 'POST' });
