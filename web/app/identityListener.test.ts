import { beforeEach, describe, expect, it, vi } from 'vitest';

let report: (account: unknown) => Promise<void> = async () => {};
vi.mock('firebase/auth', () => ({
  onAuthStateChanged: (_auth: unknown, cb: (account: unknown) => Promise<void>) => {
    report = cb;
  },
}));

const { registerIdentityListener } = await import('./identityListener');

describe('identity listener', () => {
  const state = { user: { id: 'u1' } as unknown, isAuthenticated: true, isLoading: false, logout: vi.fn(async () => {}), setAuthReady: vi.fn() };
  const setToken = vi.fn();
  registerIdentityListener({
    auth: {} as never,
    setToken,
    analytics: { setUserId: vi.fn(), sessionStarted: vi.fn() },
    store: { getState: () => state },
  });
  beforeEach(() => {
    setToken.mockClear();
    Object.assign(state, { user: { id: 'u1' }, isAuthenticated: true });
  });

  // A window's renewal that ends after a sign-out (in the main window, which this window's
  // session follows) must not put the signed-out user's token back in storage.
  it.each([
    ['still signed in', true, ['fresh-token']],
    ['signed out while it was renewed', false, []],
  ])('the renewed token is stored only when %s', async (_, signedIn, stored) => {
    let renew: (token: string) => void = () => {};
    const account = { uid: 'u1', getIdToken: () => new Promise<string>((resolve) => (renew = resolve)) };
    const done = report(account);
    if (!signedIn) Object.assign(state, { user: null, isAuthenticated: false });
    renew('fresh-token');
    await done;
    expect(setToken.mock.calls.map((c) => c[0])).toEqual(stored);
    expect(state.setAuthReady).toHaveBeenCalledWith(true);
  });
});
