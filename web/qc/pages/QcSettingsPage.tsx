// "/qc-settings": microphone permission, the push-to-talk and floater chords, and the profile
// (without region, so a save leaves the stored one alone).
import { useCallback, useEffect, useRef, useState, type FormEvent } from 'react';
import { LoaderCircle, RefreshCw, User as UserIcon } from 'lucide-react';
import { authService } from '../../core/auth';
import { invokeCommand } from '../../core/bridge';
import {
  chordFromKeyEvent,
  clearFloaterShortcut,
  clearPttShortcut,
  defaultFloaterShortcut,
  defaultPttShortcut,
  isValidGlobalChord,
  isValidPttChord,
  loadFloaterShortcut,
  loadPttShortcut,
  pttChordFromKeyEvent,
  pttChordRefusal,
  saveFloaterShortcut,
  savePttShortcut,
} from '../../core/chords';
import {
  AppLayout,
  Button,
  Card,
  CardContent,
  CardDescription,
  CardHeader,
  CardTitle,
  ChordCaptureCard,
  Input,
  mergeClassNames,
  useChordSetting,
  MicrophonePermissionCard,
  type MicrophonePermissionTexts,
} from '../../core/components';
import { useOpenFloaterOnShow } from '../../core/hooks';
import { useAuthStore } from '../../core/stores';
import { useMicrophonePermission } from '../../dictation';

export const QC_PROFILE_MESSAGE_MS = 3000;

type Keys = { modifiers: string[]; code: string };
type Message = { type: 'success' | 'error'; text: string } | null;
type Form = { name: string; email: string; specialization: string };

const failureText = (err: unknown, fallback: string): string =>
  err instanceof Error && err.message ? err.message : typeof err === 'string' && err ? err : fallback;

const registerPtt = (c: Keys) => invokeCommand('update_ptt_shortcut', { modifiers: c.modifiers, code: c.code });
const registerFloater = (c: Keys) => invokeCommand('update_global_shortcut', { modifiers: c.modifiers, code: c.code });
const isAcceptedPtt = (c: Keys) => isValidPttChord(c) && pttChordRefusal(c) === null;

const MICROPHONE_TEXTS = {
  description: 'Required for dictating corrections',
  status: {
    granted: ['Microphone Access Granted', 'You can record corrections'],
    denied: ['Microphone Access Denied', 'Enable microphone access to dictate corrections'],
    prompt: ['Microphone Permission Not Requested', 'Grant permission to use voice recording'],
    unknown: ['Microphone Permission Unknown', 'Grant permission to use voice recording'],
  },
  steps: ['Enable microphone access for this app', 'Restart the app'],
} satisfies MicrophonePermissionTexts;

function MicrophoneCard() {
  return <MicrophonePermissionCard permission={useMicrophonePermission(true)} texts={MICROPHONE_TEXTS} />;
}

const labelClasses = 'mb-1.5 block text-sm font-medium';

function ProfileCard({ form, onChange, onSubmit, saving }: { form: Form; onChange(f: Form): void; onSubmit(): void; saving: boolean }) {
  const submit = (e: FormEvent) => {
    e.preventDefault();
    onSubmit();
  };
  return (
    <Card data-section="profile">
      <CardHeader>
        <CardTitle className="flex items-center gap-2 text-lg">
          <UserIcon className="h-5 w-5" />
          Profile Information
        </CardTitle>
        <CardDescription>Update your personal details</CardDescription>
      </CardHeader>
      <CardContent>
        <form className="space-y-4" onSubmit={submit}>
          <div>
            <label htmlFor="qc-settings-name" className={labelClasses}>
              Full Name *
            </label>
            <Input id="qc-settings-name" required placeholder="Dr. Jane Smith" value={form.name} onChange={(e) => onChange({ ...form, name: e.target.value })} />
          </div>
          <div>
            <label htmlFor="qc-settings-email" className={labelClasses}>
              Email
            </label>
            <Input id="qc-settings-email" type="email" disabled value={form.email} readOnly />
            <p className="mt-1 text-xs text-gray-500">Email cannot be changed</p>
          </div>
          <div>
            <label htmlFor="qc-settings-specialization" className={labelClasses}>
              Specialization
            </label>
            <Input
              id="qc-settings-specialization"
              placeholder="QC Reviewer"
              value={form.specialization}
              onChange={(e) => onChange({ ...form, specialization: e.target.value })}
            />
          </div>
          <Button type="submit" disabled={saving}>
            {saving && <LoaderCircle className="mr-2 h-4 w-4 animate-spin" />}
            {saving ? 'Saving...' : 'Save Changes'}
          </Button>
        </form>
      </CardContent>
    </Card>
  );
}

export function QcSettingsPage() {
  useOpenFloaterOnShow('Failed to auto-open QC floater:');
  const [loading, setLoading] = useState(true);
  const [saving, setSaving] = useState(false);
  const [message, setMessage] = useState<Message>(null);
  const [form, setForm] = useState<Form>({ name: '', email: '', specialization: '' });
  const alive = useRef(true);
  const messageTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const ptt = useChordSetting({
    defaultChord: defaultPttShortcut(),
    load: loadPttShortcut,
    store: savePttShortcut,
    clear: clearPttShortcut,
    fromKeyEvent: pttChordFromKeyEvent,
    isValid: isAcceptedPtt,
    refuse: pttChordRefusal,
    register: registerPtt,
    inUseText: 'That key is already in use by another shortcut. Pick a different one.',
  });
  const floater = useChordSetting({
    defaultChord: defaultFloaterShortcut(),
    load: loadFloaterShortcut,
    store: saveFloaterShortcut,
    clear: clearFloaterShortcut,
    fromKeyEvent: chordFromKeyEvent,
    isValid: isValidGlobalChord,
    register: registerFloater,
    inUseText: 'This shortcut is already in use by another application. Pick a different combo.',
  });

  // The host holds the saved push-to-talk chord from here on, whatever it held before.
  useEffect(() => {
    const saved = loadPttShortcut();
    if (saved) registerPtt(saved).catch((err) => console.error('Failed to register PTT shortcut:', err));
  }, []);

  const loadProfile = useCallback(async () => {
    setLoading(true);
    if (messageTimer.current) clearTimeout(messageTimer.current);
    setMessage(null);
    try {
      const profile = await authService.getProfile();
      if (!alive.current) return;
      setForm({ name: profile.name ?? '', email: profile.email ?? '', specialization: profile.specialization ?? '' });
    } catch (err) {
      if (!alive.current) return;
      setMessage({ type: 'error', text: failureText(err, 'Failed to load profile data') });
      const user = useAuthStore.getState().user;
      if (user) setForm({ name: user.name ?? '', email: user.email ?? '', specialization: user.specialization ?? '' });
    } finally {
      if (alive.current) setLoading(false);
    }
  }, []);

  useEffect(() => {
    alive.current = true;
    void loadProfile();
    return () => {
      alive.current = false;
      if (messageTimer.current) clearTimeout(messageTimer.current);
    };
  }, [loadProfile]);

  async function submitProfile() {
    setSaving(true);
    setMessage(null);
    try {
      const { user, updateProfile } = useAuthStore.getState();
      // The store does nothing without a signed-in user; that must not read as a save.
      if (!user) throw new Error('');
      await updateProfile({ name: form.name, specialization: form.specialization });
      await loadProfile();
      if (!alive.current) return;
      setMessage({ type: 'success', text: 'Profile updated successfully' });
      messageTimer.current = setTimeout(() => setMessage(null), QC_PROFILE_MESSAGE_MS);
    } catch (err) {
      if (alive.current) setMessage({ type: 'error', text: failureText(err, 'Failed to update profile') });
    } finally {
      if (alive.current) setSaving(false);
    }
  }

  return (
    <AppLayout>
      <div data-page="qc-settings" className="h-full overflow-y-auto">
        <div className="mx-auto max-w-4xl space-y-6 p-6">
          <div className="flex items-start justify-between gap-4">
            <div>
              <h1 className="text-2xl font-semibold">Settings</h1>
              <p className="text-sm text-gray-600 dark:text-gray-400">QC reviewer preferences and shortcuts</p>
            </div>
            <Button variant="outline" size="sm" onClick={() => void loadProfile()} disabled={loading}>
              <RefreshCw className={mergeClassNames('mr-2 h-4 w-4', loading && 'animate-spin')} />
              Refresh
            </Button>
          </div>
          {message && (
            <div
              data-testid="settings-banner"
              data-kind={message.type}
              role={message.type === 'error' ? 'alert' : 'status'}
              className={mergeClassNames(
                'rounded-md border p-3 text-sm',
                message.type === 'success'
                  ? 'border-green-200 bg-green-50 text-green-700 dark:border-green-900 dark:bg-green-950/40 dark:text-green-300'
                  : 'border-red-200 bg-red-50 text-red-700 dark:border-red-900 dark:bg-red-950/40 dark:text-red-300',
              )}
            >
              {message.text}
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
              <MicrophoneCard />
              <ChordCaptureCard
                name="ptt"
                title="Mic Toggle Shortcut"
                description="Press once to start recording, press again to stop — same as clicking the mic button. Works globally, even when PACS is focused. Any key or combo works (single function key, chord, etc.)."
                capturePrompt="Press your desired key or combo…"
                captureHint="Single key or chord — both work since the shortcut is a toggle (press to start, press again to stop)."
                setting={ptt}
              />
              <ChordCaptureCard
                name="floater"
                title="Floater Window Shortcut"
                description="Global shortcut to open / collapse the floater — works even when the app is in the background."
                capturePrompt="Press your desired key combination..."
                captureHint="Use a modifier key (Cmd/Ctrl, Shift, Alt) + a regular key"
                setting={floater}
              />
              <ProfileCard form={form} onChange={setForm} onSubmit={() => void submitProfile()} saving={saving} />
            </>
          )}
          <div className="flex items-center justify-center gap-6 pb-4">
            <img src="/assets/logo.png" alt="Tessaly LM" className="h-10" />
            <img src="/assets/hipaa-badge.png" alt="HIPAA Compliant" className="h-12" />
          </div>
        </div>
      </div>
    </AppLayout>
  );
}
