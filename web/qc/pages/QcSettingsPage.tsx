// "/qc-settings": microphone permission, the push-to-talk and floater chords, and the profile
// (without region, so a save leaves the stored one alone).
import { useEffect } from 'react';
import type { User } from '../../core/auth';
import { invokeCommand } from '../../core/bridge';
import {
  clearPttShortcut,
  defaultPttShortcut,
  isValidPttChord,
  loadPttShortcut,
  pttChordFromKeyEvent,
  pttChordRefusal,
  savePttShortcut,
} from '../../core/chords';
import {
  AppLayout,
  ChordCaptureCard,
  MicrophonePermissionCard,
  ProfileCard,
  SettingsFrame,
  useChordSetting,
  useFloaterChordSetting,
  useProfileSettings,
  type MicrophonePermissionTexts,
  type ProfileFields,
} from '../../core/components';
import { useOpenFloaterOnShow } from '../../core/hooks';
import { useMicrophonePermission } from '../../dictation';

type Keys = { modifiers: string[]; code: string };

const formFromUser = (u: User): ProfileFields => ({ name: u.name ?? '', email: u.email ?? '', specialization: u.specialization ?? '' });

const registerPtt = (c: Keys) => invokeCommand('update_ptt_shortcut', { modifiers: c.modifiers, code: c.code });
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

export function QcSettingsPage() {
  useOpenFloaterOnShow('Failed to auto-open QC floater:');
  const profile = useProfileSettings({ empty: { name: '', email: '', specialization: '' }, fromUser: formFromUser });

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
  const floater = useFloaterChordSetting('This shortcut is already in use by another application. Pick a different combo.');

  // The host holds the saved push-to-talk chord from here on, whatever it held before.
  useEffect(() => {
    const saved = loadPttShortcut();
    if (saved) registerPtt(saved).catch((err) => console.error('Failed to register PTT shortcut:', err));
  }, []);

  return (
    <AppLayout>
      <SettingsFrame
        page="qc-settings"
        subtitle="QC reviewer preferences and shortcuts"
        loading={profile.loading}
        banner={profile.banner}
        onRefresh={() => void profile.loadProfile()}
      >
        <MicrophoneCard />
        <ChordCaptureCard
          name="ptt"
          title="Mic Toggle Shortcut"
          description="Press once to start recording, press again to stop — same as clicking the mic button. Works globally, even when PACS is focused. Any key or combo works (single function key, chord, etc.) except F9, which opens the floater."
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
        <ProfileCard
          form={profile.form}
          onChange={profile.setForm}
          onSubmit={() => void profile.submitProfile()}
          saving={profile.saving}
          idPrefix="qc-settings"
          specializationPlaceholder="QC Reviewer"
        />
      </SettingsFrame>
    </AppLayout>
  );
}
