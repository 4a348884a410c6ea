// Microphone permission: the host's own check inside the desktop host, the browser's checks
// elsewhere. A request is always the web view's own permission prompt.
import { invokeCommand, hostGlobal } from '../core/bridge';
import { captureStartedThisRun, markCaptureStarted } from './captureMark';

export type MicrophonePermissionStatus = 'granted' | 'denied' | 'prompt' | 'unknown';

export interface MicrophonePermissionResult {
  status: MicrophonePermissionStatus;
  canRequest: boolean;
  message: string;
}

export const MIC_REQUESTED_KEY = 'microphone_permission_requested';
const GRANTED_MESSAGE = 'Microphone access granted';
const DENIED_MESSAGE = 'Microphone access denied. Please enable it in system settings.';
const NO_MIC_MESSAGE = 'No microphone found on this device.';

const STATE_MESSAGES: Record<string, string> = {
  granted: GRANTED_MESSAGE,
  denied: DENIED_MESSAGE,
  prompt: 'Microphone permission not yet requested',
};

const insideHost = () => hostGlobal() !== undefined;
const errorName = (err: unknown) => (err as { name?: string })?.name ?? '';

/**
 * No capture device: "NotFoundError" in most browsers; this web view answers an unconstrained
 * request with "OverconstrainedError" ("Invalid constraint") when it has no device.
 */
export function isMissingDevice(err: unknown): boolean {
  const name = errorName(err);
  return name === 'NotFoundError' || name === 'DevicesNotFoundError' || name === 'OverconstrainedError';
}

async function probeStream(): Promise<void> {
  const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
  markCaptureStarted();
  stream.getTracks().forEach((t) => t.stop());
}

export async function probeMicrophonePermission(): Promise<MicrophonePermissionResult> {
  try {
    // A capture has run: the microphone works for this page, whatever the checks below can tell.
    if (captureStartedThisRun()) return { status: 'granted', canRequest: false, message: GRANTED_MESSAGE };
    if (insideHost()) {
      try {
        const r = await invokeCommand<{ status: MicrophonePermissionStatus; can_request: boolean; message: string }>(
          'check_microphone_permission',
        );
        return { status: r.status, canRequest: r.can_request, message: r.message };
      } catch (err) {
        console.warn('Host microphone check failed, using the browser checks:', err);
      }
    }
    if (typeof navigator !== 'undefined' && navigator.permissions?.query) {
      try {
        const p = await navigator.permissions.query({ name: 'microphone' as PermissionName });
        const status = (['granted', 'denied', 'prompt'].includes(p.state) ? p.state : 'unknown') as MicrophonePermissionStatus;
        return {
          status,
          canRequest: p.state === 'prompt',
          message: STATE_MESSAGES[p.state] ?? 'Microphone permission status unknown',
        };
      } catch {
        // Fall through to a probe.
      }
    }
    try {
      await probeStream();
      return { status: 'granted', canRequest: false, message: GRANTED_MESSAGE };
    } catch (err) {
      const name = errorName(err);
      if (name === 'NotAllowedError' || name === 'PermissionDeniedError') return { status: 'denied', canRequest: false, message: DENIED_MESSAGE };
      if (isMissingDevice(err)) return { status: 'unknown', canRequest: false, message: NO_MIC_MESSAGE };
      return { status: 'prompt', canRequest: true, message: 'Microphone permission not yet requested.' };
    }
  } catch {
    return { status: 'unknown', canRequest: false, message: 'Unable to check microphone permission status.' };
  }
}

/**
 * The page's own microphone permission as it stands, without ever asking: the browser's (or the
 * web view's) permission state, "unknown" where it has none. Not the host's check, which says
 * whether the system has a microphone, not whether this page may use it.
 */
export async function microphonePermissionState(): Promise<MicrophonePermissionStatus> {
  try {
    const p = await navigator.permissions.query({ name: 'microphone' as PermissionName });
    return (['granted', 'denied', 'prompt'].includes(p.state) ? p.state : 'unknown') as MicrophonePermissionStatus;
  } catch {
    return 'unknown';
  }
}

export async function requestMicrophoneAccess(): Promise<MicrophonePermissionResult> {
  try {
    await probeStream();
    return { status: 'granted', canRequest: false, message: 'Microphone access granted successfully!' };
  } catch (err) {
    const name = errorName(err);
    if (name === 'NotAllowedError' || name === 'PermissionDeniedError') return { status: 'denied', canRequest: false, message: DENIED_MESSAGE };
    if (isMissingDevice(err)) return { status: 'unknown', canRequest: false, message: NO_MIC_MESSAGE };
    const message = err instanceof Error ? err.message : String(err);
    return { status: 'unknown', canRequest: false, message: 'Failed to request microphone permission: ' + message };
  }
}

export type DesktopOs = 'macos' | 'windows' | 'linux' | 'other';

export function detectDesktopOs(userAgent = typeof navigator !== 'undefined' ? navigator.userAgent : ''): DesktopOs {
  const ua = userAgent.toLowerCase();
  if (ua.includes('mac')) return 'macos';
  if (ua.includes('win')) return 'windows';
  if (ua.includes('linux')) return 'linux';
  return 'other';
}

export function microphoneSettingsHelp(os: DesktopOs): string {
  if (os === 'windows') {
    return [
      'To enable microphone access:',
      '',
      '1. Open Windows Settings',
      '2. Go to Privacy & Security > Microphone',
      '3. Make sure "Microphone access" is turned on',
      '4. Scroll down and enable access for "Quorel"',
      '5. Restart the application',
    ].join('\n');
  }
  if (os === 'macos') {
    return [
      'To enable microphone access:',
      '',
      '1. Open System Preferences (or System Settings on macOS 13+)',
      '2. Go to Security & Privacy (or Privacy & Security)',
      '3. Click on Microphone in the sidebar',
      '4. Enable the checkbox next to "Quorel"',
      '5. Restart the application',
    ].join('\n');
  }
  return 'Please enable microphone access in your system settings and restart the application.';
}

export async function openMicrophoneSettings(): Promise<void> {
  if (insideHost()) {
    try {
      await invokeCommand('open_system_microphone_settings');
      return;
    } catch (err) {
      console.error('Failed to open the system microphone settings:', err);
    }
  }
  window.alert(microphoneSettingsHelp(detectDesktopOs()));
}

export function hasRequestedMicrophone(): boolean {
  try {
    return localStorage.getItem(MIC_REQUESTED_KEY) === 'true';
  } catch {
    return false;
  }
}

export function markMicrophoneRequested(): void {
  try {
    localStorage.setItem(MIC_REQUESTED_KEY, 'true');
  } catch {
    // ignore
  }
}
