// The identity service's reports of its sign-in state, handled once per page load.
import { onAuthStateChanged, type Auth } from 'firebase/auth';
import { raceTimeout } from '../core/lib/race';

export const TOKEN_REFRESH_TIMEOUT_MS = 15000;

export interface IdentityListenerDeps {
  auth: Auth;
  setToken(token: string | null): void;
  analytics: { setUserId(id: string): void; sessionStarted(): void };
  store: {
    getState(): { user: unknown; isAuthenticated: boolean; isLoading: boolean; logout(): Promise<void>; setAuthReady(v: boolean): void };
  };
  timeoutMs?: number;
}

let registered = false;

/** Registers the listener the first time only (strict mode runs effects twice). */
export function registerIdentityListener(deps: IdentityListenerDeps): void {
  if (registered) return;
  registered = true;
  const timeoutMs = deps.timeoutMs ?? TOKEN_REFRESH_TIMEOUT_MS;
  onAuthStateChanged(deps.auth, async (account) => {
    try {
      if (account) {
        const token = await raceTimeout(account.getIdToken(true), timeoutMs, 'Token refresh timed out');
        // Signed out while it was renewed (here, or in the main window, whose sign-out this
        // window's session follows): the stored token stays removed.
        if (deps.store.getState().isAuthenticated) deps.setToken(token);
        deps.analytics.setUserId(account.uid);
        deps.analytics.sessionStarted();
      } else {
        // Signed out elsewhere or the account is gone: no call the page makes could succeed.
        const s = deps.store.getState();
        if ((s.user || s.isAuthenticated) && !s.isLoading) {
          await s.logout().catch((err) => console.error('Logout failed:', err));
        }
      }
    } catch (err) {
      console.error('Failed to refresh Firebase token on init:', err);
    } finally {
      deps.store.getState().setAuthReady(true);
    }
  });
}
