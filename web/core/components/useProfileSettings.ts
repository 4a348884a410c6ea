// The profile of a settings page: loaded on show and on Refresh (the signed-in user's record
// stands in when the load fails), saved as name and specialization only, with a banner that
// says how it went; a success notice goes after PROFILE_BANNER_MS.
import { useCallback, useEffect, useRef, useState } from 'react';
import { authService } from '../auth/authService';
import type { User } from '../auth/user';
import { useAuthStore } from '../stores/authStore';
import { failureText, profileSaver } from './profileRules';

export const PROFILE_BANNER_MS = 3000;

export type ProfileBanner = { kind: 'success' | 'error'; text: string } | null;

export interface ProfileFields {
  name: string;
  email: string;
  specialization: string;
}

export interface ProfileSettingsOptions<F extends ProfileFields> {
  empty: F;
  fromUser(user: User): F;
  /** Called with each profile loaded, after the form has taken it. */
  onLoaded?(profile: User): void;
}

export const saveProfile = profileSaver(useAuthStore.getState);

export function useProfileSettings<F extends ProfileFields>(options: ProfileSettingsOptions<F>) {
  const [loading, setLoading] = useState(true);
  const [saving, setSaving] = useState(false);
  const [banner, setBanner] = useState<ProfileBanner>(null);
  const [form, setForm] = useState<F>(options.empty);
  const alive = useRef(true);
  const bannerTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const opts = useRef(options);
  opts.current = options;

  const showError = useCallback((text: string) => {
    if (bannerTimer.current) clearTimeout(bannerTimer.current);
    setBanner({ kind: 'error', text });
  }, []);

  const loadProfile = useCallback(async () => {
    setLoading(true);
    if (bannerTimer.current) clearTimeout(bannerTimer.current);
    setBanner(null);
    try {
      const profile = await authService.getProfile();
      if (!alive.current) return;
      setForm(opts.current.fromUser(profile));
      opts.current.onLoaded?.(profile);
    } catch (err) {
      if (!alive.current) return;
      setBanner({ kind: 'error', text: failureText(err, 'Failed to load profile data') });
      const signedIn = useAuthStore.getState().user;
      if (signedIn) setForm(opts.current.fromUser(signedIn));
    } finally {
      if (alive.current) setLoading(false);
    }
  }, []);

  useEffect(() => {
    alive.current = true;
    void loadProfile();
    return () => {
      alive.current = false;
      if (bannerTimer.current) clearTimeout(bannerTimer.current);
    };
  }, [loadProfile]);

  const submitProfile = async () => {
    setSaving(true);
    setBanner(null);
    try {
      // No region: the forms cannot choose one, and a change would cost the user their data.
      await saveProfile({ name: form.name, specialization: form.specialization });
      await loadProfile();
      if (!alive.current) return;
      setBanner({ kind: 'success', text: 'Profile updated successfully' });
      bannerTimer.current = setTimeout(() => setBanner(null), PROFILE_BANNER_MS);
    } catch (err) {
      if (alive.current) showError(failureText(err, 'Failed to update profile'));
    } finally {
      if (alive.current) setSaving(false);
    }
  };

  return { loading, saving, banner, form, setForm, loadProfile, submitProfile, showError };
}
