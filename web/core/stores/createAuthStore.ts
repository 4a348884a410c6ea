// The page's sign-in state. Only `user` and `isAuthenticated` are kept in local storage, so a
// restart and the second window start from the same session.
import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';
import type { AuthService } from '../auth/createAuthService';
import { normalizeReportDetailLevel, type ProfileUpdate, type SignupData, type User } from '../auth/user';
import { errorText } from '../lib';

export const AUTH_STORAGE_KEY = 'auth-storage';

export interface AuthState {
  user: User | null;
  isAuthenticated: boolean;
  isLoading: boolean;
  error: string | null;
  authReady: boolean;
  login(email: string, password: string): Promise<void>;
  signup(data: SignupData): Promise<void>;
  logout(): Promise<void>;
  updateProfile(update: ProfileUpdate): Promise<void>;
  setAuthReady(ready: boolean): void;
}

type AuthService_ = Pick<AuthService, 'login' | 'signup' | 'logout' | 'updateProfile'>;

const str = (v: unknown): string => (typeof v === 'string' ? v : '');

/** A stored user as far as it can be trusted to have the shape pages read; else none. */
export function restoredUser(value: unknown): User | null {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null;
  const u = value as Record<string, unknown>;
  if (typeof u.id !== 'string' || u.id === '') return null;
  const user: User = {
    id: u.id,
    name: str(u.name),
    email: str(u.email),
    specialization: str(u.specialization),
    ...(typeof u.region === 'string' ? { region: u.region } : {}),
    role: str(u.role) || 'radiologist',
    reportDetailLevel: normalizeReportDetailLevel(str(u.reportDetailLevel)),
    ...(u.reportPrefs && typeof u.reportPrefs === 'object' ? { reportPrefs: u.reportPrefs as User['reportPrefs'] } : {}),
    createdAt: str(u.createdAt),
    updatedAt: str(u.updatedAt),
  };
  return user;
}

export function createAuthStore(service: AuthService_, storage: () => Storage = () => localStorage) {
  return create<AuthState>()(
    persist(
      (set, get) => ({
        user: null,
        isAuthenticated: false,
        isLoading: false,
        error: null,
        authReady: false,

        async login(email, password) {
          set({ isLoading: true, error: null });
          try {
            const user = await service.login(email, password);
            set({ user, isAuthenticated: true, isLoading: false });
          } catch (err) {
            set({ isLoading: false, error: errorText(err, 'Login failed') });
            throw err;
          }
        },

        async signup(data) {
          set({ isLoading: true, error: null });
          try {
            const user = await service.signup(data);
            set({ user, isAuthenticated: true, isLoading: false });
          } catch (err) {
            set({ isLoading: false, error: errorText(err, 'Signup failed') });
            throw err;
          }
        },

        async logout() {
          set({ isLoading: true });
          try {
            await service.logout();
            set({ user: null, isAuthenticated: false, isLoading: false, error: null });
          } catch (err) {
            set({ isLoading: false, error: errorText(err, 'Logout failed') });
            throw err;
          }
        },

        async updateProfile(update) {
          if (!get().user) return;
          set({ isLoading: true });
          try {
            const user = await service.updateProfile(update);
            set({ user, isLoading: false });
          } catch (err) {
            set({ isLoading: false, error: errorText(err, 'Profile update failed') });
            throw err;
          }
        },

        setAuthReady: (authReady) => set({ authReady }),
      }),
      {
        name: AUTH_STORAGE_KEY,
        version: 0,
        storage: createJSONStorage(storage),
        partialize: (s) => ({ user: s.user, isAuthenticated: s.isAuthenticated }),
        // Whatever is stored is laid over the initial values only as far as it is well formed.
        merge: (stored, current) => {
          const s = (stored ?? {}) as Record<string, unknown>;
          const user = restoredUser(s.user);
          return { ...current, user, isAuthenticated: user !== null && s.isAuthenticated === true };
        },
      },
    ),
  );
}

export type AuthStore = ReturnType<typeof createAuthStore>;
