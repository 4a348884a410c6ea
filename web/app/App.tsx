// The main window's root component: the start-up both windows share, navigation after sign-in
// and sign-out, and the connectivity overlay above the routes.
import { useEffect, useRef } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { useAuthStore } from '../core/stores/authStore';
import { useAppStore } from '../core/stores/appStore';
import { useConnectivity } from '../core/hooks/useConnectivity';
import { OfflineOverlay } from '../core/components/OfflineOverlay';
import { hasAccountMark, signedOutEntryRoute } from './accountMark';
import { navigationTarget } from './navigationRules';
import { AppRoutes } from './routes';
import { useWindowStart } from './windowStart';

const NO_OVERLAY_ROUTES = new Set(['/floater', '/auth', '/onboarding']);

export function App() {
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const onboardingCompleted = useAppStore((s) => s.onboardingCompleted);
  const signedIn = useAuthStore((s) => s.isAuthenticated);
  const entryRoute = signedOutEntryRoute();
  const connectivity = useConnectivity();
  const navigateRef = useRef(navigate);
  navigateRef.current = navigate;

  useWindowStart();

  useEffect(() => {
    const target = navigationTarget({ path: pathname, signedIn, onboardingCompleted, hasAccount: hasAccountMark() });
    if (target) navigateRef.current(target, { replace: true });
  }, [signedIn, onboardingCompleted, pathname, entryRoute]);

  const showOverlay = !NO_OVERLAY_ROUTES.has(pathname) && !connectivity.isOnline && connectivity.errorType !== null;

  return (
    <>
      <AppRoutes />
      {showOverlay && (
        <div className="fixed inset-0 z-[200] overflow-auto bg-white dark:bg-surface-900">
          <OfflineOverlay errorType={connectivity.errorType!} onRetry={() => void connectivity.retry()} isRetrying={connectivity.isChecking} />
        </div>
      )}
    </>
  );
}
