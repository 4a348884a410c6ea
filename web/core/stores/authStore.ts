import { authService } from '../auth/authService';
import { createAuthStore } from './createAuthStore';

export const useAuthStore = createAuthStore(authService);

export { AUTH_STORAGE_KEY, type AuthState } from './createAuthStore';
