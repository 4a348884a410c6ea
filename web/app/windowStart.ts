// What both windows set up in their root component: Alt taps, the theme, the identity listener,
// the first-run mark, onboarding found done, and the shortcuts (once a page load).
import { useEffect } from 'react';
import { installAltTapHandler } from '../core/bridge/altTap';
import { registerShortcutsAtStartup } from '../core/chords/registration';
import { analyticsService } from '../core/analytics/analyticsService';
import { apiClient } from '../core/services/apiClient';
import { identityAuth } from '../core/auth/identity';
import { useAuthStore } from '../core/stores/authStore';
import { useAppStore } from '../core/stores/appStore';
import { readStorage } from '../core/lib/storage';
import { JOURNEY_KEY, MIC_PERMISSION_ASKED_KEY, setAccountMark } from './accountMark';
import { registerIdentityListener } from './identityListener';

let chordsRegistered = false;

export function useWindowStart(): void {
  const theme = useAppStore((s) => s.theme);
  const onboardingCompleted = useAppStore((s) => s.onboardingCompleted);
  const setOnboardingCompleted = useAppStore((s) => s.setOnboardingCompleted);
  const signedIn = useAuthStore((s) => s.isAuthenticated);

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
    if (chordsRegistered) return;
    chordsRegistered = true;
    registerShortcutsAtStartup();
  }, []);
}
