// The "settings" section: microphone permission, the two chords, the report preferences and the
// profile. Preferences are saved to the back-end profile at once; the chords live in local
// storage, the floater chord with the host as well.
import { type ReportPrefs } from '../../core/auth';
import { chordFromKeyEvent, clearMicShortcut, defaultMicShortcut, isValidGlobalChord, loadMicShortcut, saveMicShortcut } from '../../core/chords';
import {
  Card,
  CardContent,
  ChordCaptureCard,
  MicrophonePermissionCard,
  SettingsFrame,
  saveProfile,
  useChordSetting,
  useFloaterChordSetting,
  useProfileSettings,
  type MicrophonePermissionTexts,
} from '../../core/components';
import { useAuthStore } from '../../core/stores';
import { useMicrophonePermission } from '../../dictation';
import { ProfileCard } from './ProfileCard';
import { DetailLevelCard, WritingStyleCard } from './ReportPreferenceCards';
import { formFromUser, prefsWithDefaults, samePrefs, type DetailLevel, type ProfileForm } from './settingsRules';
import { useOptimisticChoice } from './useOptimisticChoice';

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
  const microphone = useMicrophonePermission(true);
  const profile = useProfileSettings<ProfileForm>({
    empty: { name: '', email: '', specialization: '', region: 'US' },
    fromUser: formFromUser,
    // Called once the page has rendered, so both choices below exist by then.
    onLoaded(loaded) {
      detailLevel.load(loaded.reportDetailLevel);
      writingStyle.load(prefsWithDefaults(loaded.reportPrefs));
    },
  });
  const { showError } = profile;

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
  const floaterChord = useFloaterChordSetting('This shortcut is already in use by another application. Please try a different combination.');

  return (
    <SettingsFrame
      page="settings"
      subtitle="Manage your profile and preferences"
      loading={profile.loading}
      banner={profile.banner}
      onRefresh={() => void profile.loadProfile()}
    >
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
      <ProfileCard form={profile.form} onChange={profile.setForm} onSubmit={() => void profile.submitProfile()} saving={profile.saving} />
      <About />
    </SettingsFrame>
  );
}
