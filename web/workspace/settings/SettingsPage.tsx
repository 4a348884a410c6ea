// The "settings" section: microphone permission, the two chords, the report preferences and the
// profile. Preferences are saved to the back-end profile at once; the chords live in local
// storage, the floater chord with the host as well.
import { useCallback, useEffect, useRef, useState } from 'react';
import { LoaderCircle, RefreshCw } from 'lucide-react';
import { authService, type ReportPrefs } from '../../core/auth';
import { invokeCommand } from '../../core/bridge';
import {
  chordFromKeyEvent,
  clearFloaterShortcut,
  clearMicShortcut,
  defaultFloaterShortcut,
  defaultMicShortcut,
  isValidGlobalChord,
  loadFloaterShortcut,
  loadMicShortcut,
  saveFloaterShortcut,
  saveMicShortcut,
} from '../../core/chords';
import { Button, Card, CardContent, ChordCaptureCard, mergeClassNames, useChordSetting, MicrophonePermissionCard, type MicrophonePermissionTexts } from '../../core/components';
import { useAuthStore } from '../../core/stores';
import { useMicrophonePermission } from '../../dictation';
import { ProfileCard } from './ProfileCard';
import { DetailLevelCard, WritingStyleCard } from './ReportPreferenceCards';
import {
  failureText,
  formFromUser,
  prefsWithDefaults,
  profileSaver,
  samePrefs,
  type DetailLevel,
  type ProfileForm,
} from './settingsRules';
import { useOptimisticChoice } from './useOptimisticChoice';

export const PROFILE_BANNER_MS = 3000;

type Banner = { kind: 'success' | 'error'; text: string } | null;

const saveProfile = profileSaver(useAuthStore.getState);

const registerFloaterChord = (chord: { modifiers: string[]; code: string }) =>
  invokeCommand('update_global_shortcut', { modifiers: chord.modifiers, code: chord.code });

const announceMicChord = () => window.dispatchEvent(new Event('mic-shortcut-changed'));

function About() {
  const rows: Array<[string, string]> = [
    ['Name:', ' Your display name shown in the application'],
    ['Email:', ' Linked to your account (cannot be changed for security)'],
    ['Specialization:', ' Your medical specialty'],
    ['Region:', ' Affects report formatting, privacy standards, and regulatory compliance (HIPAA for US, GDPR for EU)'],
  ];
  return (
    <Card data-section="about">
      <CardContent className="space-y-2 pt-6 text-sm text-gray-600 dark:text-gray-400">
        <p className="font-medium text-gray-900 dark:text-gray-100">About Your Settings</p>
        {rows.map(([label, text]) => (
          <p key={label}>
            <strong>{label}</strong>
            {text}
          </p>
        ))}
      </CardContent>
    </Card>
  );
}

const MICROPHONE_TEXTS = {
  description: 'Required for voice-to-text transcription',
  status: {
    granted: ['Microphone Access Granted', 'You can use voice recording features'],
    denied: ['Microphone Access Denied', 'Enable microphone access to use voice features'],
    prompt: ['Microphone Permission Not Requested', 'Grant permission to use voice recording'],
    unknown: ['Microphone Permission Unknown', 'Grant permission to use voice recording'],
  },
  steps: ['Follow the instructions to enable microphone access', 'Restart the application for changes to take effect'],
} satisfies MicrophonePermissionTexts;

export function SettingsPage() {
  const user = useAuthStore((s) => s.user);
  const [loading, setLoading] = useState(true);
  const [savingProfile, setSavingProfile] = useState(false);
  const [banner, setBanner] = useState<Banner>(null);
  const [form, setForm] = useState<ProfileForm>(() => ({ name: '', email: '', specialization: '', region: 'US' }));
  const microphone = useMicrophonePermission(true);
  const alive = useRef(true);
  const bannerTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const showError = useCallback((text: string) => {
    if (bannerTimer.current) clearTimeout(bannerTimer.current);
    setBanner({ kind: 'error', text });
  }, []);

  const detailLevel = useOptimisticChoice<DetailLevel>(
    user?.reportDetailLevel ?? 'simple',
    (a, b) => a === b,
    (value) => saveProfile({ reportDetailLevel: value }),
    'Failed to update report detail level',
    showError,
  );
  const writingStyle = useOptimisticChoice<ReportPrefs>(
    prefsWithDefaults(user?.reportPrefs),
    samePrefs,
    (prefs) => saveProfile({ onboarding: { report_prefs: prefs } }),
    'Failed to update report writing style',
    showError,
  );

  const micChord = useChordSetting({
    defaultChord: defaultMicShortcut(),
    load: loadMicShortcut,
    store: saveMicShortcut,
    clear: clearMicShortcut,
    fromKeyEvent: chordFromKeyEvent,
    isValid: isValidGlobalChord,
    onChange: announceMicChord,
  });
  const floaterChord = useChordSetting({
    defaultChord: defaultFloaterShortcut(),
    load: loadFloaterShortcut,
    store: saveFloaterShortcut,
    clear: clearFloaterShortcut,
    fromKeyEvent: chordFromKeyEvent,
    isValid: isValidGlobalChord,
    register: registerFloaterChord,
    inUseText: 'This shortcut is already in use by another application. Please try a different combination.',
  });

  const { load: loadDetailLevel } = detailLevel;
  const { load: loadWritingStyle } = writingStyle;
  const loadProfile = useCallback(async () => {
    setLoading(true);
    if (bannerTimer.current) clearTimeout(bannerTimer.current);
    setBanner(null);
    try {
      const profile = await authService.getProfile();
      if (!alive.current) return;
      setForm(formFromUser(profile));
      loadDetailLevel(profile.reportDetailLevel);
      loadWritingStyle(prefsWithDefaults(profile.reportPrefs));
    } catch (err) {
      if (!alive.current) return;
      setBanner({ kind: 'error', text: failureText(err, 'Failed to load profile data') });
      const signedIn = useAuthStore.getState().user;
      if (signedIn) setForm(formFromUser(signedIn));
    } finally {
      if (alive.current) setLoading(false);
    }
  }, [loadDetailLevel, loadWritingStyle]);

  useEffect(() => {
    alive.current = true;
    void loadProfile();
    return () => {
      alive.current = false;
      if (bannerTimer.current) clearTimeout(bannerTimer.current);
    };
  }, [loadProfile]);

  async function submitProfile() {
    setSavingProfile(true);
    setBanner(null);
    try {
      // No region: the form cannot choose one, and a change would cost the user their data.
      await saveProfile({ name: form.name, specialization: form.specialization });
      await loadProfile();
      if (!alive.current) return;
      setBanner({ kind: 'success', text: 'Profile updated successfully' });
      bannerTimer.current = setTimeout(() => setBanner(null), PROFILE_BANNER_MS);
    } catch (err) {
      if (alive.current) showError(failureText(err, 'Failed to update profile'));
    } finally {
      if (alive.current) setSavingProfile(false);
    }
  }

  return (
    <div data-page="settings" className="h-full overflow-y-auto">
      <div className="mx-auto max-w-4xl space-y-6 p-6">
        <div className="flex items-start justify-between gap-4">
          <div>
            <h1 className="text-2xl font-semibold">Settings</h1>
            <p className="text-sm text-gray-600 dark:text-gray-400">Manage your profile and preferences</p>
          </div>
          <Button variant="outline" size="sm" onClick={() => void loadProfile()} disabled={loading}>
            <RefreshCw className={mergeClassNames('mr-2 h-4 w-4', loading && 'animate-spin')} />
            Refresh
          </Button>
        </div>
        {banner && (
          <div
            data-testid="settings-banner"
            data-kind={banner.kind}
            role={banner.kind === 'error' ? 'alert' : 'status'}
            className={mergeClassNames(
              'rounded-md border p-3 text-sm',
              banner.kind === 'success'
                ? 'border-green-200 bg-green-50 text-green-700 dark:border-green-900 dark:bg-green-950/40 dark:text-green-300'
                : 'border-red-200 bg-red-50 text-red-700 dark:border-red-900 dark:bg-red-950/40 dark:text-red-300',
            )}
          >
            {banner.text}
          </div>
        )}
        {loading ? (
          <Card>
            <CardContent className="flex items-center justify-center gap-2 pt-6 text-gray-600 dark:text-gray-400">
              <LoaderCircle className="h-5 w-5 animate-spin" />
              <span>Loading your profile from the server...</span>
            </CardContent>
          </Card>
        ) : (
          <>
            <MicrophonePermissionCard permission={microphone} texts={MICROPHONE_TEXTS} />
            <ChordCaptureCard
              name="mic"
              title="Mic Toggle Shortcut"
              description="Set a keyboard shortcut to toggle the microphone on/off in the floater window"
              capturePrompt="Press your desired key combination..."
              captureHint="Use a modifier key (Cmd/Ctrl, Shift, Alt) + a regular key"
              setting={micChord}
            />
            <ChordCaptureCard
              name="floater"
              title="Floater Window Shortcut"
              description="Global shortcut to toggle the floating transcription window — works even when the app is in the background"
              capturePrompt="Press your desired key combination..."
              captureHint="Use a modifier key (Cmd/Ctrl, Shift, Alt) + a regular key"
              setting={floaterChord}
            />
            <DetailLevelCard choice={detailLevel} />
            <WritingStyleCard choice={writingStyle} />
            <ProfileCard form={form} onChange={setForm} onSubmit={() => void submitProfile()} saving={savingProfile} />
            <About />
          </>
        )}
        <div className="flex items-center justify-center gap-6 pb-4">
          <img src="/assets/logo.png" alt="Tessaly LM" className="h-10" />
          <img src="/assets/hipaa-badge.png" alt="HIPAA Compliant" className="h-12" />
        </div>
      </div>
    </div>
  );
}
