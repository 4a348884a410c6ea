import { useEffect, useRef, useState, type ReactNode } from 'react';
import { Navigate } from 'react-router';
import { LoaderCircle } from 'lucide-react';
import { useAuthStore } from '../core/stores/authStore';
import { roleOf, type Role } from '../core/auth/user';
import { defaultRouteForRole } from './navigationRules';

export const AUTH_WAIT_MS = 10000;

export function LoadingView() {
  return (
    <div className="flex h-screen w-full items-center justify-center gap-2 text-gray-600 dark:text-gray-400">
      <LoaderCircle className="h-6 w-6 animate-spin" />
      <span>Loading...</span>
    </div>
  );
}

/**
 * Waits for the identity service's first report (at most 10 s), then shows the page or the
 * fallback. A sign-in still running shows the waiting view; once the page has been shown, a
 * profile update or a sign-out keeps it in place, so the page's own state (a saved notice, a
 * reverted choice, a banner) outlives the request.
 */
export function AuthGuard({ children, fallback }: { children: ReactNode; fallback?: ReactNode }) {
  const authReady = useAuthStore((s) => s.authReady);
  const isAuthenticated = useAuthStore((s) => s.isAuthenticated);
  const isLoading = useAuthStore((s) => s.isLoading);
  const [waitedOut, setWaitedOut] = useState(false);
  const pageShown = useRef(false);

  useEffect(() => {
    const timer = setTimeout(() => setWaitedOut(true), AUTH_WAIT_MS);
    return () => clearTimeout(timer);
  }, []);

  const waiting = !authReady && !waitedOut;
  const showPage = !waiting && isAuthenticated && (!isLoading || pageShown.current);
  useEffect(() => {
    if (!waiting) pageShown.current = showPage;
  });

  if (waiting) return <LoadingView />;
  if (isAuthenticated) return showPage ? <>{children}</> : <LoadingView />;
  return <>{fallback ?? null}</>;
}

export function RoleGuard({ roles, redirectTo, children }: { roles: Role[]; redirectTo?: string; children: ReactNode }) {
  const user = useAuthStore((s) => s.user);
  if (!user) return null;
  const role = roleOf(user);
  if (!roles.includes(role)) return <Navigate to={redirectTo ?? defaultRouteForRole(role)} replace />;
  return <>{children}</>;
}
