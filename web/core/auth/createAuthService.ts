// Sign-in joins two services: the identity service proves who the user is, the back-end
// registers the sign-in and answers the user's record.
import { errorText, raceTimeout } from '../lib';
import { convertBackendUserV2, type BackendUser, type ProfileUpdate, type SignupData, type User } from './user';

export const AUTH_TIMEOUT_MS = 45000;
/**
 * The identity SDK's sign-out waits in its own queue behind its storage work, which can stall
 * (an IndexedDB request held up by the other window's connection). Past this the page signs
 * out on its own; the SDK's sign-out goes on behind.
 */
export const SIGN_OUT_TIMEOUT_MS = 5000;
const SIGN_OUT_STALLED = 'Identity sign-out did not finish in time';

export interface IdentityAccount {
  uid: string;
  getIdToken(forceRefresh?: boolean): Promise<string>;
}

/** What the service needs of the identity SDK. */
export interface IdentityOps {
  signIn(email: string, password: string): Promise<IdentityAccount>;
  signUp(email: string, password: string): Promise<IdentityAccount>;
  signOut(): Promise<void>;
  deleteAccount(account: IdentityAccount): Promise<void>;
}

export interface AuthApi {
  get<T>(path: string): Promise<T>;
  post<T>(path: string, body?: unknown): Promise<T>;
  put<T>(path: string, body?: unknown): Promise<T>;
  setToken(token: string | null): void;
}

export interface AuthServiceDeps {
  identity: IdentityOps;
  api: AuthApi;
  timeoutMs?: number;
  signOutTimeoutMs?: number;
}

const codeOf = (err: unknown): string | undefined =>
  err && typeof err === 'object' && typeof (err as { code?: unknown }).code === 'string'
    ? (err as { code: string }).code
    : undefined;

const NETWORK_TEXT = 'Network error - please check your internet connection';
const TOO_MANY_TEXT = 'Too many sign-in attempts - please try again later';

export function loginErrorText(err: unknown): string {
  switch (codeOf(err)) {
    case 'auth/user-not-found':
    case 'auth/wrong-password':
    // A service with e-mail-enumeration protection answers this for both.
    case 'auth/invalid-credential':
    case 'auth/invalid-login-credentials':
      return 'Invalid email or password';
    case 'auth/invalid-email':
      return 'Invalid email address';
    case 'auth/user-disabled':
      return 'Account has been disabled';
    case 'auth/network-request-failed':
      return NETWORK_TEXT;
    case 'auth/too-many-requests':
      return TOO_MANY_TEXT;
    default:
      return errorText(err, 'Failed to login');
  }
}

export function signupErrorText(err: unknown): string {
  switch (codeOf(err)) {
    case 'auth/email-already-in-use':
      return 'Email already in use';
    case 'auth/weak-password':
      return 'Password is too weak';
    case 'auth/invalid-email':
      return 'Invalid email address';
    case 'auth/network-request-failed':
      return NETWORK_TEXT;
    default:
      return errorText(err, 'Failed to create account');
  }
}

// The back-end answers the record bare (/me) or wrapped in {user} (/login, /profile).
const recordOf = (answer: unknown): BackendUser => {
  const a = (answer ?? {}) as { user?: BackendUser } & BackendUser;
  return a.user && typeof a.user === 'object' ? a.user : a;
};

export function profileBody(update: ProfileUpdate): Record<string, unknown> {
  const body: Record<string, unknown> = {};
  if (update.name !== undefined) body.name = update.name;
  if (update.specialization !== undefined) body.specialization = update.specialization;
  if (update.region !== undefined) body.region = update.region;
  if (update.reportDetailLevel !== undefined) body.report_detail_level = update.reportDetailLevel;
  if (update.onboarding !== undefined) body.onboarding = update.onboarding;
  return body;
}

export function createAuthService({ identity, api, timeoutMs = AUTH_TIMEOUT_MS, signOutTimeoutMs = SIGN_OUT_TIMEOUT_MS }: AuthServiceDeps) {
  async function loginSteps(email: string, password: string): Promise<User> {
    try {
      const account = await identity.signIn(email, password);
      const idToken = await account.getIdToken();
      const answer = await api.post<{ user: BackendUser }>('/api/v2/auth/login', { id_token: idToken });
      api.setToken(idToken);
      return convertBackendUserV2(recordOf(answer));
    } catch (err) {
      throw new Error(loginErrorText(err));
    }
  }

  async function signupSteps(data: SignupData): Promise<User> {
    let created: IdentityAccount | null = null;
    let record: BackendUser;
    try {
      created = await identity.signUp(data.email, data.password);
      const idToken = await created.getIdToken();
      record = recordOf(await api.post('/api/v2/auth/login', { id_token: idToken }));
      api.setToken(idToken);
    } catch (err) {
      if (created) {
        try {
          await identity.deleteAccount(created);
        } catch (cleanupErr) {
          console.error('Failed to cleanup Firebase user:', cleanupErr);
        }
      }
      throw new Error(signupErrorText(err));
    }
    try {
      const answer = await api.put('/api/v2/auth/profile', {
        name: data.name,
        specialization: data.specialization,
        region: data.region,
      });
      record = recordOf(answer);
    } catch (err) {
      // The account and the back-end sign-in stand; the profile can be filled in later.
      console.error('Failed to register profile after signup:', err);
    }
    return convertBackendUserV2(record);
  }

  return {
    login: (email: string, password: string): Promise<User> =>
      raceTimeout(loginSteps(email, password), timeoutMs, 'Login timed out - please check your network connection and try again'),

    signup: (data: SignupData): Promise<User> =>
      raceTimeout(signupSteps(data), timeoutMs, 'Signup timed out - please check your network connection and try again'),

    async logout(): Promise<void> {
      try {
        await raceTimeout(identity.signOut(), signOutTimeoutMs, SIGN_OUT_STALLED);
      } catch (err) {
        if (!(err instanceof Error && err.message === SIGN_OUT_STALLED)) throw new Error(errorText(err, 'Failed to logout'));
        console.warn(`${SIGN_OUT_STALLED} (${signOutTimeoutMs} ms); signing out of the page`);
      }
      api.setToken(null);
    },

    async getProfile(): Promise<User> {
      try {
        return convertBackendUserV2(recordOf(await api.get('/api/v2/auth/me')));
      } catch (err) {
        throw new Error(errorText(err, 'Failed to get profile'));
      }
    },

    async updateProfile(update: ProfileUpdate): Promise<User> {
      try {
        return convertBackendUserV2(recordOf(await api.put('/api/v2/auth/profile', profileBody(update))));
      } catch (err) {
        throw new Error(errorText(err, 'Failed to update profile'));
      }
    },

    convertBackendUserV2,
  };
}

export type AuthService = ReturnType<typeof createAuthService>;
