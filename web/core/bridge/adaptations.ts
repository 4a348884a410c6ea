// Load-time adjustments for running inside the desktop host's web view.
import { isInsideHostShell } from './host';

/**
 * Inside the host the web view's own online flag is not trustworthy, so connectivity is judged
 * by the back-end's answers alone. Call first thing at load.
 */
export function forceOnlineInsideHost(): void {
  if (typeof navigator === 'undefined') return;
  if (!isInsideHostShell() && navigator.onLine !== false) return;
  try {
    Object.defineProperty(navigator, 'onLine', { configurable: true, get: () => true });
  } catch {
    // Some engines refuse; the flag then stays as it is.
  }
}

type LegacyGetUserMedia = (
  constraints: MediaStreamConstraints,
  ok: (stream: MediaStream) => void,
  fail: (err: unknown) => void,
) => void;

/** Gives web views without a media-devices facility a minimal one. Call just before the first render. */
export function installMediaDevicesShim(): void {
  try {
    if (typeof window === 'undefined' || !window.__HOST__ || navigator.mediaDevices) return;
    const nav = navigator as Navigator & {
      getUserMedia?: LegacyGetUserMedia;
      webkitGetUserMedia?: LegacyGetUserMedia;
      mozGetUserMedia?: LegacyGetUserMedia;
    };
    const legacy = nav.getUserMedia ?? nav.webkitGetUserMedia ?? nav.mozGetUserMedia;
    const shim = {
      getUserMedia(constraints: MediaStreamConstraints): Promise<MediaStream> {
        if (!legacy) return Promise.reject(new Error('Microphone access is not available in this web view'));
        return new Promise((resolve, reject) => legacy.call(navigator, constraints, resolve, reject));
      },
      enumerateDevices: async (): Promise<MediaDeviceInfo[]> => [],
    };
    Object.defineProperty(navigator, 'mediaDevices', { configurable: true, value: shim });
  } catch (err) {
    console.error('Failed to polyfill mediaDevices:', err);
  }
}
