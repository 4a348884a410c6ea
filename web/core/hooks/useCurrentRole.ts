import { roleOf, type Role } from '../auth/user';
import { useAuthStore } from '../stores/authStore';

/** The signed-in user's role, else "radiologist". */
export function useCurrentRole(): Role {
  return useAuthStore((s) => roleOf(s.user));
}
