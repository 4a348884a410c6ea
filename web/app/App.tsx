// The root component of both windows: key handler, theme, identity listener, navigation rules,
// chord registration and the connectivity overlay above the routes.
import { useEffect, useRef } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { installAltTapHandler } from '../core/bridge/altTap';
import { registerShortcutsAtStartup } from '../core/chords/registration';
import { analyticsService } from '../core/analytics/analyticsService';
import { apiClient } from '../core/services/apiClient';
import { identityAuth } from '../core/auth/identity';
import { useAuthStore } from '../core/stores/authStore';
import { useAppStore } from '../core/stores/appStore';
import { useConnectivity } from '../core/hooks/useConnectivity';
import { OfflineOverlay } from '../core/components/OfflineOverlay';
import { readStorage } from '../core/lib/storage';
import { hasAccountMark, JOURNEY_KEY, MIC_PERMISSION_ASKED_KEY, setAccountMark, signedOutEntryRoute } from './accountMark';
import { navigationTarget } from './navigationRules';
import { registerIdentityListener } from './identityListener';
import { AppRoutes } from './routes';

const NO_OVERLAY_ROUTES = new Set(['/floater', '/auth', '/onboarding']);

let chordsRegistered = false;

export function App() {
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const theme = useAppStore((s) => s.theme);
  const onboardingCompleted = useAppStore((s) => s.onboardingCompleted);
  const setOnboardingCompleted = useAppStore((s) => s.setOnboardingCompleted);
  const signedIn = useAuthStore((s) => s.isAuthenticated);
  const entryRoute = signedOutEntryRoute();
  const connectivity = useConnectivity();
  const navigateRef = useRef(navigate);
  navigateRef.current = navigate;

  useEffect(() => installAltTapHandler(), []);

  useEffect(() => {
    document.documentElement.classList.toggle('dark', theme === 'dark');
  }, [theme]);

  useEffect(() => {
    registerIdentityListener({ auth: identityAuth, setToken: (t) => apiClient.setToken(t), analytics: analyticsService, store: useAuthStore });
  }, []);

  useEffect(() => {
    if (signedIn) setAccountMark();
  }, [signedIn]);

  useEffect(() => {
    if (
      signedIn &&
      !onboardingCompleted &&
      readStorage(JOURNEY_KEY) === null &&
      readStorage(MIC_PERMISSION_ASKED_KEY) === 'true'
    ) {
      setOnboardingCompleted(true);
    }
  }, [signedIn, onboardingCompleted, setOnboardingCompleted]);

  useEffect(() => {
    const target = navigationTarget({ path: pathname, signedIn, onboardingCompleted, hasAccount: hasAccountMark() });
    if (target) navigateRef.current(target, { replace: true });
  }, [signedIn, onboardingCompleted, pathname, entryRoute]);

  useEffect(() => {
    if (chordsRegistered) return;
    chordsRegistered = true;
    registerShortcutsAtStartup();
  }, []);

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
