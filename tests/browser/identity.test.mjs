// The real identity SDK, unchanged, against the identity stand-in; its tokens open the back-end.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setUp, control } from './harness.mjs';
import { seedUsers } from '../../standin/seed.mjs';

let env;
before(async () => (env = await setUp()));
after(() => env?.stop());

test('sign up, sign in, forced refresh, back-end login, delete', async () => {
  const page = await env.newPage();
  const out = await page.evaluate(
    async ({ identityUrl, base }) => {
      const T = window.__quorelTest;
      const F = T.firebase;
      const { auth } = F.identity(identityUrl);
      const decode = (t) => JSON.parse(atob(t.split('.')[1].replace(/-/g, '+').replace(/_/g, '/')));
      const email = `new-${Date.now()}@quorel.test`;
      const up = await F.createUserWithEmailAndPassword(auth, email, 'secret-123');
      const t1 = await up.user.getIdToken();
      await F.signOut(auth);
      const signedIn = await F.signInWithEmailAndPassword(auth, email, 'secret-123');
      const t2 = await signedIn.user.getIdToken();
      await new Promise((r) => setTimeout(r, 1100)); // a new iat second
      const t3 = await signedIn.user.getIdToken(true);
      T.connectTokenSource(() => auth.currentUser);
      const client = new T.ApiClient(base);
      const login = await client.post('/api/v2/auth/login', { id_token: t3 });
      const me = await client.get('/api/v2/auth/me');
      const uid = signedIn.user.uid;
      await F.deleteUser(signedIn.user);
      let again = null;
      try {
        await F.signInWithEmailAndPassword(auth, email, 'secret-123');
      } catch (e) {
        again = e.code;
      }
      return { uid, claims: decode(t1), t2Sub: decode(t2).sub, refreshed: t3 !== t2, login, me, again, stored: localStorage.getItem('firebase_id_token') === t3 };
    },
    { identityUrl: env.standins.urls.identity, base: env.standins.urls.backend },
  );
  for (const k of ['iss', 'aud', 'sub', 'user_id', 'email', 'iat', 'exp']) assert.ok(k in out.claims, k);
  assert.equal(out.claims.sub, out.uid);
  assert.equal(out.t2Sub, out.uid);
  assert.equal(out.refreshed, true);
  assert.equal(out.login.user.firebase_uid, out.uid);
  assert.equal(out.login.user.role, 'radiologist');
  assert.equal(out.me.email, out.claims.email);
  assert.equal(out.again, 'auth/invalid-credential');
  assert.equal(out.stored, true);
  const { entries } = await control(env.standins.urls.identity, '/__control/log');
  const paths = new Set(entries.map((e) => e.path));
  for (const p of ['accounts:signUp', 'accounts:signInWithPassword', 'accounts:lookup', 'accounts:delete']) {
    assert.ok(paths.has(`/identitytoolkit.googleapis.com/v1/${p}`), p);
  }
  assert.ok(paths.has('/securetoken.googleapis.com/v1/token'));
  await page.close();
});

test('error codes the sign-in texts are built from', async () => {
  const seeded = seedUsers[0];
  await control(env.standins.urls.identity, '/__control/disable', { email: seedUsers[2].email });
  const page = await env.newPage();
  const codes = await page.evaluate(
    async ({ identityUrl, seeded, disabled }) => {
      const F = window.__quorelTest.firebase;
      const { auth } = F.identity(identityUrl);
      const code = (p) => p.then(() => 'ok', (e) => e.code);
      return {
        exists: await code(F.createUserWithEmailAndPassword(auth, seeded.email, 'whatever-1')),
        weak: await code(F.createUserWithEmailAndPassword(auth, 'weak@quorel.test', '123')),
        wrong: await code(F.signInWithEmailAndPassword(auth, seeded.email, 'wrong-password')),
        unknown: await code(F.signInWithEmailAndPassword(auth, 'nobody@quorel.test', 'whatever-1')),
        disabled: await code(F.signInWithEmailAndPassword(auth, disabled.email, disabled.password)),
        right: await code(F.signInWithEmailAndPassword(auth, seeded.email, seeded.password)),
      };
    },
    { identityUrl: env.standins.urls.identity, seeded, disabled: seedUsers[2] },
  );
  await control(env.standins.urls.identity, '/__control/reset', {});
  assert.deepEqual(codes, {
    exists: 'auth/email-already-in-use',
    weak: 'auth/weak-password',
    // The stand-in answers as a service with e-mail-enumeration protection does.
    wrong: 'auth/invalid-credential',
    unknown: 'auth/invalid-credential',
    disabled: 'auth/user-disabled',
    right: 'ok',
  });
  await page.close();
});

test('sign-in texts from an identity service with enumeration protection, and its limit on attempts', async () => {
  await control(env.standins.urls.identity, '/__control/reset', {});
  const [seeded] = seedUsers;
  const page = await env.newPage();
  const texts = await page.evaluate(
    async ({ identityUrl, seeded }) => {
      const T = window.__quorelTest;
      const F = T.firebase;
      const { auth } = F.identity(identityUrl);
      const service = T.createAuthService({
        identity: {
          signIn: async (e, p) => (await F.signInWithEmailAndPassword(auth, e, p)).user,
          signUp: async (e, p) => (await F.createUserWithEmailAndPassword(auth, e, p)).user,
          signOut: () => F.signOut(auth),
          deleteAccount: (a) => F.deleteUser(a),
        },
        api: { get: async () => ({}), post: async () => ({ user: {} }), put: async () => ({}), setToken() {} },
      });
      const text = (e, p) => service.login(e, p).then(() => 'ok', (err) => err.message);
      const out = { unknown: await text('nobody@quorel.test', 'whatever-1') };
      for (let i = 0; i < 5; i++) out.wrong = await text(seeded.email, `wrong-${i}`);
      out.locked = await text(seeded.email, seeded.password);
      return out;
    },
    { identityUrl: env.standins.urls.identity, seeded },
  );
  await control(env.standins.urls.identity, '/__control/reset', {});
  assert.deepEqual(texts, {
    unknown: 'Invalid email or password',
    wrong: 'Invalid email or password',
    locked: 'Too many sign-in attempts - please try again later',
  });
  await page.close();
});
