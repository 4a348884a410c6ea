import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createAuthStore } from './createAuthStore';
import { createAppStore } from './appStore';
import type { User } from '../auth/user';

const user: User = {
  id: 'uid-1',
  name: 'Dr. A',
  email: 'a@x.test',
  specialization: 'radiology',
  region: 'IN',
  role: 'qc_reviewer',
  reportDetailLevel: 'simple',
  createdAt: '2026-01-01T00:00:00.000Z',
  updatedAt: '2026-01-02T00:00:00.000Z',
};

const service = () => ({
  login: vi.fn(async () => user),
  signup: vi.fn(async () => user),
  logout: vi.fn(async () => {}),
  updateProfile: vi.fn(async () => ({ ...user, reportDetailLevel: 'enhanced' as const })),
});

beforeEach(() => localStorage.clear());

describe('persisted stores', () => {
  it('writes only the persisted fields as {state, version 0} after a change', async () => {
    const store = createAuthStore(service());
    await store.getState().login('a@x.test', 'secret-1');
    expect(JSON.parse(localStorage.getItem('auth-storage')!)).toEqual({ state: { user, isAuthenticated: true }, version: 0 });
    const app = createAppStore();
    app.getState().setSidebarCollapsed(true);
    app.getState().setCurrentSection('reports');
    expect(JSON.parse(localStorage.getItem('app-storage')!)).toEqual({
      state: { theme: 'dark', sidebarCollapsed: true, onboardingCompleted: false },
      version: 0,
    });
  });

  it.each<[string, string, boolean, string | null]>([
    ['not JSON', '{x', false, null],
    ['no state', '{"version":0}', false, null],
    ['a user without id', JSON.stringify({ state: { user: { name: 'x' }, isAuthenticated: true }, version: 0 }), false, null],
    ['signed in without a user', JSON.stringify({ state: { user: null, isAuthenticated: true }, version: 0 }), false, null],
    ['a user whose flag is not true', JSON.stringify({ state: { user, isAuthenticated: 'yes' }, version: 0 }), false, 'uid-1'],
    ['a good session', JSON.stringify({ state: { user, isAuthenticated: true }, version: 0 }), true, 'uid-1'],
  ])('restores "auth-storage" holding %s', (_name, stored, signedIn, id) => {
    localStorage.setItem('auth-storage', stored);
    const s = createAuthStore(service()).getState();
    expect(s.isAuthenticated).toBe(signedIn);
    expect(s.user?.id ?? null).toBe(id);
    expect(s.authReady).toBe(false);
  });

  it('restores app fields over the initial values and ignores ill-typed ones', () => {
    localStorage.setItem('app-storage', JSON.stringify({ state: { theme: 'light', sidebarCollapsed: 'no', onboardingCompleted: true }, version: 0 }));
    const s = createAppStore().getState();
    expect([s.theme, s.sidebarCollapsed, s.onboardingCompleted, s.currentSection]).toEqual(['light', false, true, 'dashboard']);
  });
});

describe('auth store operations', () => {
  it('records failures with their text or the default, and raises them again', async () => {
    const svc = service();
    const store = createAuthStore(svc);
    svc.login.mockRejectedValueOnce(new Error('Invalid email or password'));
    await expect(store.getState().login('a', 'b')).rejects.toThrow('Invalid email or password');
    expect(store.getState()).toMatchObject({ isLoading: false, error: 'Invalid email or password', isAuthenticated: false });
    svc.signup.mockRejectedValueOnce(new Error(''));
    await expect(store.getState().signup({ email: '', password: '', name: '', specialization: '', region: 'US' })).rejects.toThrow();
    expect(store.getState().error).toBe('Signup failed');
  });

  it('updateProfile with no user sends nothing; with one it clears isLoading on success and failure', async () => {
    const svc = service();
    const store = createAuthStore(svc);
    await expect(store.getState().updateProfile({ reportDetailLevel: 'enhanced' })).resolves.toBeUndefined();
    expect(svc.updateProfile).not.toHaveBeenCalled();
    await store.getState().login('a', 'b');
    await store.getState().updateProfile({ reportDetailLevel: 'enhanced' });
    expect(store.getState()).toMatchObject({ isLoading: false, user: { reportDetailLevel: 'enhanced' } });
    svc.updateProfile.mockRejectedValueOnce('nope');
    await expect(store.getState().updateProfile({ name: 'B' })).rejects.toBe('nope');
    expect(store.getState()).toMatchObject({ isLoading: false, error: 'Profile update failed', isAuthenticated: true });
  });

  it('logout clears the session but keeps it when sign-out fails', async () => {
    const svc = service();
    const store = createAuthStore(svc);
    await store.getState().login('a', 'b');
    svc.logout.mockRejectedValueOnce(new Error(''));
    await expect(store.getState().logout()).rejects.toThrow();
    expect(store.getState()).toMatchObject({ isAuthenticated: true, error: 'Logout failed', isLoading: false });
    await store.getState().logout();
    expect(store.getState()).toMatchObject({ user: null, isAuthenticated: false, error: null });
    expect(JSON.parse(localStorage.getItem('auth-storage')!).state).toEqual({ user: null, isAuthenticated: false });
  });
});
