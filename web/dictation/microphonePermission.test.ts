import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, renderHook, waitFor } from '@testing-library/react';
import { detectDesktopOs, microphonePermissionState, microphoneSettingsHelp, probeMicrophonePermission, requestMicrophoneAccess, MIC_REQUESTED_KEY } from './microphonePermission';
import { useMicrophonePermission } from './useMicrophonePermission';
import { markCaptureStarted } from './captureMark';
import { microphoneFailure } from './augnitoService';

const named = (name: string, message = name) => Object.assign(new Error(message), { name });
const stream = { getTracks: () => [{ stop: vi.fn() }] };

function browser({ gum, permissions }: { gum: () => Promise<unknown>; permissions?: unknown }) {
  Object.defineProperty(navigator, 'mediaDevices', { value: { getUserMedia: vi.fn(gum) }, configurable: true });
  Object.defineProperty(navigator, 'permissions', { value: permissions, configurable: true });
}

afterEach(() => {
  delete (window as { __HOST__?: unknown }).__HOST__;
  localStorage.clear();
  vi.restoreAllMocks();
});

describe('probeMicrophonePermission', () => {
  it('inside the host answers the host command with canRequest', async () => {
    const invoke = vi.fn(async () => ({ status: 'prompt', can_request: true, message: 'Ask me' }));
    (window as { __HOST__?: unknown }).__HOST__ = { invoke };
    expect(await probeMicrophonePermission()).toEqual({ status: 'prompt', canRequest: true, message: 'Ask me' });
    expect(invoke).toHaveBeenCalledWith('check_microphone_permission', {});
  });

  it.each([
    ['granted', { status: 'granted', canRequest: false, message: 'Microphone access granted' }],
    ['denied', { status: 'denied', canRequest: false, message: 'Microphone access denied. Please enable it in system settings.' }],
    ['prompt', { status: 'prompt', canRequest: true, message: 'Microphone permission not yet requested' }],
  ])('with the Permissions API, state %s', async (state, expected) => {
    browser({ gum: async () => stream, permissions: { query: async () => ({ state }) } });
    expect(await probeMicrophonePermission()).toEqual(expected);
  });

  it.each([
    [async () => stream, { status: 'granted', canRequest: false, message: 'Microphone access granted' }],
    [async () => Promise.reject(named('NotAllowedError')), { status: 'denied', canRequest: false, message: 'Microphone access denied. Please enable it in system settings.' }],
    [async () => Promise.reject(named('NotFoundError')), { status: 'unknown', canRequest: false, message: 'No microphone found on this device.' }],
    // The web view's answer when it has no capture device.
    [async () => Promise.reject(named('OverconstrainedError', 'Invalid constraint')), { status: 'unknown', canRequest: false, message: 'No microphone found on this device.' }],
    [async () => Promise.reject(named('AbortError')), { status: 'prompt', canRequest: true, message: 'Microphone permission not yet requested.' }],
  ])('without the Permissions API, probes: case %#', async (gum, expected) => {
    browser({ gum, permissions: undefined });
    expect(await probeMicrophonePermission()).toEqual(expected);
  });

  it('a host failure falls back to the browser checks', async () => {
    (window as { __HOST__?: unknown }).__HOST__ = { invoke: async () => Promise.reject('no host command') };
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    browser({ gum: async () => Promise.reject(named('NotFoundError')), permissions: undefined });
    expect((await probeMicrophonePermission()).message).toBe('No microphone found on this device.');
  });
});

describe('a capture that started in this run', () => {
  const hostSaysUnknown = () => {
    (window as { __HOST__?: unknown }).__HOST__ = { invoke: async () => ({ status: 'unknown', can_request: true, message: 'Unable to determine microphone permission status' }) };
  };

  it('makes the check answer granted, whatever the host can tell', async () => {
    hostSaysUnknown();
    expect((await probeMicrophonePermission()).status).toBe('unknown');
    markCaptureStarted();
    expect(await probeMicrophonePermission()).toEqual({ status: 'granted', canRequest: false, message: 'Microphone access granted' });
  });

  it('counts only since this page loaded', async () => {
    hostSaysUnknown();
    markCaptureStarted(performance.timeOrigin - 60000);
    expect((await probeMicrophonePermission()).status).toBe('unknown');
  });

  it('is marked by a granted request', async () => {
    browser({ gum: async () => stream, permissions: undefined });
    await requestMicrophoneAccess();
    hostSaysUnknown();
    expect((await probeMicrophonePermission()).status).toBe('granted');
  });
});

describe('the toast text of a start without a microphone', () => {
  it.each([
    ['NotFoundError', 'No microphone found. Please connect a microphone.'],
    ['OverconstrainedError', 'No microphone found. Please connect a microphone.'],
    ['NotAllowedError', 'Microphone permission denied. Please allow microphone access.'],
    ['AbortError', 'Microphone access failed: Invalid constraint'],
  ])('%s', (name, text) => {
    expect(microphoneFailure(named(name, 'Invalid constraint')).message).toBe(text);
  });
});

describe('microphonePermissionState never asks', () => {
  type Host = (() => Promise<unknown>) | undefined;
  it.each<[string, Host, unknown, string]>([
    // The host's check speaks of the system's microphone, not of this page's permission.
    ['the page state inside the host', async () => ({ status: 'granted' }), { query: async () => ({ state: 'prompt' }) }, 'prompt'],
    ['the browser state outside the host', undefined, { query: async () => ({ state: 'granted' }) }, 'granted'],
    ['unknown when the browser has no state', undefined, undefined, 'unknown'],
    ['unknown when the query fails', undefined, { query: async () => Promise.reject(new TypeError('bad name')) }, 'unknown'],
  ])('%s', async (_, host, permissions, expected) => {
    const invoke = vi.fn(host ?? (async () => undefined));
    if (host) (window as { __HOST__?: unknown }).__HOST__ = { invoke };
    browser({ gum: async () => stream, permissions });
    expect(await microphonePermissionState()).toBe(expected);
    expect(navigator.mediaDevices.getUserMedia).not.toHaveBeenCalled();
    expect(invoke).not.toHaveBeenCalled();
  });
});

describe('requestMicrophoneAccess and the hook', () => {
  it.each([
    ['an other failure carries its message', named('AbortError', 'device busy'), 'Failed to request microphone permission: device busy'],
    ['no capture device in the web view', named('OverconstrainedError', 'Invalid constraint'), 'No microphone found on this device.'],
  ])('%s', async (_, failure, message) => {
    browser({ gum: async () => Promise.reject(failure) });
    expect(await requestMicrophoneAccess()).toEqual({ status: 'unknown', canRequest: false, message });
  });

  it('a granted request marks the key and answers true', async () => {
    browser({ gum: async () => stream, permissions: undefined });
    const { result } = renderHook(() => useMicrophonePermission(false));
    expect(result.current.hasAskedBefore).toBe(false);
    let granted = false;
    await act(async () => {
      granted = await result.current.requestPermission();
    });
    expect(granted).toBe(true);
    expect(localStorage.getItem(MIC_REQUESTED_KEY)).toBe('true');
    expect(result.current).toMatchObject({ permissionStatus: 'granted', hasAskedBefore: true, message: 'Microphone access granted successfully!', isChecking: false });
  });

  it('checks on mount when asked to', async () => {
    browser({ gum: async () => Promise.reject(named('NotFoundError')), permissions: undefined });
    const { result } = renderHook(() => useMicrophonePermission());
    await waitFor(() => expect(result.current.message).toBe('No microphone found on this device.'));
    expect(result.current.permissionStatus).toBe('unknown');
  });
});

describe('settings help', () => {
  it.each([
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', 'macos'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'windows'],
    ['Mozilla/5.0 (X11; Linux x86_64)', 'linux'],
    ['Something', 'other'],
  ])('%s is %s', (ua, os) => {
    expect(detectDesktopOs(ua)).toBe(os);
  });

  it('the Windows text names the steps', () => {
    expect(microphoneSettingsHelp('windows')).toBe(`To enable microphone access:

1. Open Windows Settings
2. Go to Privacy & Security > Microphone
3. Make sure "Microphone access" is turned on
4. Scroll down and enable access for "Quorel"
5. Restart the application`);
    expect(microphoneSettingsHelp('linux')).toBe('Please enable microphone access in your system settings and restart the application.');
  });
});
