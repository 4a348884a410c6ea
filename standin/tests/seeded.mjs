// Shared by the stand-in tests: an id token for a seeded account of the given role.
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
