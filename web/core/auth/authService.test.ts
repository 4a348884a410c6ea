import { afterEach, describe, expect, it, vi } from 'vitest';
import { createAuthService, loginErrorText, signupErrorText, type IdentityAccount } from './createAuthService';
import { convertBackendUserV2, normalizeReportDetailLevel } from './user';

const record = { firebase_uid: 'u1', name: 'A', email: 'a@x.test', role: 'radiologist', preferences: {}, created_at: '2026-01-01T00:00:00', last_login: '2026-02-01T00:00:00' };

function harness() {
  const account: IdentityAccount = { uid: 'u1', getIdToken: vi.fn(async () => 'token-1') };
  const identity = {
    signIn: vi.fn(async () => account),
    signUp: vi.fn(async () => account),
    signOut: vi.fn(async () => {}),
    deleteAccount: vi.fn(async () => {}),
  };
  const api = {
    get: vi.fn(async (_path: string) => record as never),
    post: vi.fn(async (_path: string, _body?: unknown) => ({ user: record }) as never),
    put: vi.fn(async (_path: string, _body?: unknown) => ({ user: { ...record, name: 'B' } }) as never),
    setToken: vi.fn(),
  };
  return { account, identity, api, service: createAuthService({ identity, api }) };
}

const coded = (code: string) => Object.assign(new Error(`Firebase: Error (${code}).`), { code });

afterEach(() => vi.useRealTimers());

describe('user conversion', () => {
  it.each<[string | null | undefined, string]>([
    ['enhanced', 'enhanced'],
    ['  DETAILED ', 'enhanced'],
    ['elaborate', 'simple'],
    ['Simple', 'simple'],
    ['', 'simple'],
    [null, 'simple'],
    [undefined, 'simple'],
    ['fancy', 'simple'],
  ])('normalizeReportDetailLevel(%j) = %s', (input, out) => {
    expect(normalizeReportDetailLevel(input)).toBe(out);
  });

  it('fills the gaps of a sparse record', () => {
    const now = () => new Date('2026-03-05T10:00:00.000Z');
    expect(convertBackendUserV2({ preferences: { report_detail_level: ' Detailed ' } }, now)).toEqual({
      id: '',
      name: '',
      email: '',
      specialization: '',
      role: 'radiologist',
      reportDetailLevel: 'enhanced',
      createdAt: '2026-03-05T10:00:00.000Z',
      updatedAt: '2026-03-05T10:00:00.000Z',
    });
    const prefs = { impression: 'concise', normals: 'brief', advice: 'omit' } as const;
    const u = convertBackendUserV2({ ...record, region: 'EU', last_login: undefined, preferences: { onboarding: { report_prefs: prefs } } });
    expect(u).toMatchObject({ region: 'EU', reportPrefs: prefs, updatedAt: record.created_at, createdAt: record.created_at });
  });
});

describe('authService', () => {
  it('login: identity, back-end login with the id token, then the token is stored', async () => {
    const h = harness();
    const user = await h.service.login('a@x.test', 'secret-1');
    expect(h.api.post).toHaveBeenCalledWith('/api/v2/auth/login', { id_token: 'token-1' });
    expect(h.api.setToken).toHaveBeenCalledWith('token-1');
    expect(user).toMatchObject({ id: 'u1', updatedAt: record.last_login });
  });

  it.each<[string, string, string]>([
    ['auth/user-not-found', 'Invalid email or password', 'Firebase: Error (auth/user-not-found).'],
    ['auth/wrong-password', 'Invalid email or password', 'Firebase: Error (auth/wrong-password).'],
    ['auth/invalid-email', 'Invalid email address', 'Invalid email address'],
    ['auth/user-disabled', 'Account has been disabled', 'Firebase: Error (auth/user-disabled).'],
    ['auth/network-request-failed', 'Network error - please check your internet connection', 'Network error - please check your internet connection'],
    ['auth/email-already-in-use', 'Firebase: Error (auth/email-already-in-use).', 'Email already in use'],
    ['auth/weak-password', 'Firebase: Error (auth/weak-password).', 'Password is too weak'],
    ['auth/invalid-credential', 'Invalid email or password', 'Firebase: Error (auth/invalid-credential).'],
    ['auth/too-many-requests', 'Too many sign-in attempts - please try again later', 'Firebase: Error (auth/too-many-requests).'],
  ])('%s reads %j at sign-in and %j at sign-up', (code, login, signup) => {
    expect(loginErrorText(coded(code))).toBe(login);
    expect(signupErrorText(coded(code))).toBe(signup);
  });

  it('falls back to the operation texts for failures without text', () => {
    expect(loginErrorText('x')).toBe('Failed to login');
    expect(signupErrorText(new Error(''))).toBe('Failed to create account');
  });

  it('sign-in and sign-up give up after 45 s without cancelling the steps', async () => {
    vi.useFakeTimers();
    const h = harness();
    h.identity.signIn.mockImplementation(() => new Promise((r) => setTimeout(() => r(h.account), 50000)));
    const login = h.service.login('a@x.test', 'secret-1');
    const caught = login.catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(44999);
    h.identity.signUp.mockImplementation(() => new Promise(() => {}));
    const signup = h.service.signup({ email: 'b@x.test', password: 'secret-1', name: 'B', specialization: 'other', region: 'US' }).catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(1);
    expect(await caught).toBe('Login timed out - please check your network connection and try again');
    await vi.advanceTimersByTimeAsync(5000);
    // The late sign-in still completes and stores its token.
    expect(h.api.setToken).toHaveBeenCalledWith('token-1');
    await vi.advanceTimersByTimeAsync(40000);
    expect(await signup).toBe('Signup timed out - please check your network connection and try again');
  });

  it('sign-up deletes only the account it created, and only when sign-up fails before the profile step', async () => {
    const h = harness();
    h.identity.signUp.mockRejectedValueOnce(coded('auth/email-already-in-use'));
    await expect(h.service.signup({ email: 'a@x.test', password: 'secret-1', name: 'A', specialization: 'other', region: 'US' })).rejects.toThrow('Email already in use');
    expect(h.identity.deleteAccount).not.toHaveBeenCalled();

    h.api.post.mockRejectedValueOnce(new Error('Request failed'));
    h.identity.deleteAccount.mockRejectedValueOnce(new Error('gone'));
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    await expect(h.service.signup({ email: 'c@x.test', password: 'secret-1', name: 'C', specialization: 'other', region: 'US' })).rejects.toThrow('Request failed');
    expect(h.identity.deleteAccount).toHaveBeenCalledWith(h.account);
    expect(log).toHaveBeenCalledWith('Failed to cleanup Firebase user:', expect.any(Error));

    h.identity.deleteAccount.mockClear();
    h.api.put.mockRejectedValueOnce(new Error('profile down'));
    const user = await h.service.signup({ email: 'd@x.test', password: 'secret-1', name: 'D', specialization: 'other', region: 'IN' });
    expect(h.api.put).toHaveBeenLastCalledWith('/api/v2/auth/profile', { name: 'D', specialization: 'other', region: 'IN' });
    expect(user.name).toBe('A'); // the back-end sign-in's record
    expect(h.identity.deleteAccount).not.toHaveBeenCalled();
    log.mockRestore();
  });

  it('updateProfile sends only the fields given, the detail level as report_detail_level', async () => {
    const h = harness();
    await h.service.updateProfile({ reportDetailLevel: 'enhanced' });
    expect(JSON.stringify(h.api.put.mock.calls[0]![1])).toBe('{"report_detail_level":"enhanced"}');
    const user = await h.service.updateProfile({ name: 'B', onboarding: { report_prefs: { impression: 'standard', normals: 'standard', advice: 'include' } } });
    expect(Object.keys(h.api.put.mock.calls[1]![1] as object)).toEqual(['name', 'onboarding']);
    expect(user.name).toBe('B');
  });

  it('a sign-out that the identity SDK never finishes ends after 5 s, signed out of the page', async () => {
    vi.useFakeTimers();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const h = harness();
    h.identity.signOut.mockImplementationOnce(() => new Promise<void>(() => {}));
    let done = false;
    const out = h.service.logout().then(() => (done = true));
    await vi.advanceTimersByTimeAsync(4999);
    expect([done, h.api.setToken.mock.calls.length]).toEqual([false, 0]);
    await vi.advanceTimersByTimeAsync(1);
    await out;
    expect(h.api.setToken).toHaveBeenCalledWith(null);
  });

  it.each<[string, unknown, boolean]>([
    ['a complete answer', { impression: 'concise', normals: 'brief', advice: 'omit' }, true],
    ['a text', 'concise', false],
    ['a list', ['concise'], false],
    ['an unknown answer', { impression: 'concise', normals: 'brief', advice: 'sometimes' }, false],
    ['a missing answer', { impression: 'concise', normals: 'brief' }, false],
    ['true', true, false],
  ])('stored preferences as %s are %s', (_what, stored, kept) => {
    const user = convertBackendUserV2({ ...record, preferences: { onboarding: { report_prefs: stored as never } } });
    expect(user.reportPrefs).toEqual(kept ? stored : undefined);
  });

  it('preferences or onboarding that are not objects read as none', () => {
    expect(convertBackendUserV2({ ...record, preferences: 'x' as never }).reportPrefs).toBeUndefined();
    expect(convertBackendUserV2({ ...record, preferences: { onboarding: 7 as never } }).reportPrefs).toBeUndefined();
  });

  it('logout, getProfile and updateProfile fail with their text or the defaults', async () => {
    const h = harness();
    await h.service.logout();
    expect(h.api.setToken).toHaveBeenCalledWith(null);
    h.identity.signOut.mockRejectedValueOnce({});
    await expect(h.service.logout()).rejects.toThrow('Failed to logout');
    h.api.get.mockRejectedValueOnce(new Error(''));
    await expect(h.service.getProfile()).rejects.toThrow('Failed to get profile');
    h.api.put.mockRejectedValueOnce(new Error('Invalid report_detail_level'));
    await expect(h.service.updateProfile({ reportDetailLevel: 'simple' })).rejects.toThrow('Invalid report_detail_level');
    expect((await h.service.getProfile()).id).toBe('u1');
  });
});
