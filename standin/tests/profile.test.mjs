// The caller's own record: GET /me and the partial PUT /profile that the settings page and the
// onboarding answers send.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { launchStandins } from '../launch.mjs';
import { seedUsers } from '../seed.mjs';
import { resetBackend } from './seeded.mjs';

let s;
before(async () => {
  s = await launchStandins({ backendPort: 0, identityPort: 0, collectorPort: 0 });
});
after(() => s.stop());
beforeEach(() => resetBackend(s));

const [radiologist, qc] = seedUsers;

async function tokenOf(user) {
  const r = await fetch(`${s.urls.identity}/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword?key=k`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email: user.email, password: user.password, returnSecureToken: true }),
  });
  return (await r.json()).idToken;
}

async function call(user, method, path, body) {
  const r = await fetch(s.urls.backend + path, {
    method,
    headers: { Authorization: `Bearer ${await tokenOf(user)}`, ...(body === undefined ? {} : { 'Content-Type': 'application/json' }) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: r.status, body: await r.json() };
}
const me = async (user) => (await call(user, 'GET', '/api/v2/auth/me')).body;
const put = (user, body) => call(user, 'PUT', '/api/v2/auth/profile', body);

test('GET me answers the caller\'s own record, bare', async () => {
  const record = await me(radiologist);
  assert.equal(record.firebase_uid, radiologist.uid);
  assert.equal(record.email, radiologist.email);
  assert.equal(record.region, 'IN');
  assert.equal(record.role, 'radiologist');
  assert.equal(typeof record.preferences, 'object');
  assert.equal('user' in record, false);
});

test('a profile PUT changes only the fields it names, and only the caller\'s', async () => {
  const { status, body } = await put(radiologist, { name: 'Dr. A. Rao' });
  assert.equal(status, 200);
  assert.deepEqual(
    { name: body.user.name, specialization: body.user.specialization, region: body.user.region },
    { name: 'Dr. A. Rao', specialization: radiologist.specialization, region: 'IN' },
  );
  assert.equal((await put(radiologist, { specialization: 'Body imaging' })).body.user.name, 'Dr. A. Rao');
  const other = await me(qc);
  assert.deepEqual([other.name, other.specialization], [qc.name, qc.specialization]);
});

test('the detail level and the onboarding answers merge into the stored preferences', async () => {
  await put(radiologist, { onboarding: { max_cases_per_day: '10-20', avg_minutes_per_report: 6, report_prefs: { impression: 'concise', normals: 'brief', advice: 'omit' } } });
  await put(radiologist, { report_detail_level: 'enhanced' });
  // The settings page sends the writing style alone: the other answers stay.
  const { body } = await put(radiologist, { onboarding: { report_prefs: { impression: 'descriptive', normals: 'brief', advice: 'include' } } });
  assert.deepEqual(body.user.preferences, {
    onboarding: { max_cases_per_day: '10-20', avg_minutes_per_report: 6, report_prefs: { impression: 'descriptive', normals: 'brief', advice: 'include' } },
    report_detail_level: 'enhanced',
  });
  assert.deepEqual((await me(radiologist)).preferences, body.user.preferences);
});

test('ill-formed profile fields get 422 naming the field and change nothing', async () => {
  const cases = [
    [{ report_detail_level: 'detailed' }, 'Invalid report_detail_level'],
    [{ name: 42 }, 'Invalid name'],
    [{ region: 'X'.repeat(201) }, 'Invalid region'],
    [{ onboarding: { avg_minutes_per_report: -1 } }, 'Invalid onboarding.avg_minutes_per_report'],
    [{ onboarding: { report_prefs: { impression: 'concise', normals: 'brief', advice: 'omit', tone: 'warm' } } }, 'Invalid onboarding.report_prefs.tone'],
  ];
  const before = await me(radiologist);
  for (const [body, detail] of cases) {
    const r = await put(radiologist, body);
    assert.deepEqual([r.status, r.body.detail], [422, detail], JSON.stringify(body));
  }
  assert.deepEqual(await me(radiologist), before);
});
