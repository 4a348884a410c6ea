// Microphone permission state for a screen.
import { useCallback, useEffect, useState } from 'react';
import {
  hasRequestedMicrophone,
  markMicrophoneRequested,
  openMicrophoneSettings,
  probeMicrophonePermission,
  requestMicrophoneAccess,
  type MicrophonePermissionStatus,
} from './microphonePermission';

export function useMicrophonePermission(autoCheck = true) {
  const [permissionStatus, setPermissionStatus] = useState<MicrophonePermissionStatus>('unknown');
  const [isChecking, setIsChecking] = useState(false);
  const [canRequest, setCanRequest] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const [hasAskedBefore, setHasAskedBefore] = useState(false);

  const store = (status: MicrophonePermissionStatus, can: boolean, text: string) => {
    setPermissionStatus(status);
    setCanRequest(can);
    setMessage(text);
  };

  const checkPermission = useCallback(async () => {
    setIsChecking(true);
    try {
      const r = await probeMicrophonePermission();
      store(r.status, r.canRequest, r.message);
    } catch {
      store('unknown', false, 'Failed to check microphone permission');
    } finally {
      setIsChecking(false);
    }
  }, []);

  const requestPermission = useCallback(async () => {
    setIsChecking(true);
    try {
      const r = await requestMicrophoneAccess();
      store(r.status, r.canRequest, r.message);
      markMicrophoneRequested();
      setHasAskedBefore(true);
      return r.status === 'granted';
    } catch {
      store('unknown', false, 'Failed to request microphone permission');
      return false;
    } finally {
      setIsChecking(false);
    }
  }, []);

  const openSettings = useCallback(() => openMicrophoneSettings(), []);

  useEffect(() => {
    setHasAskedBefore(hasRequestedMicrophone());
    if (autoCheck) void checkPermission();
  }, [autoCheck, checkPermission]);

  return { permissionStatus, isChecking, canRequest, message, checkPermission, requestPermission, openSettings, hasAskedBefore };
}
