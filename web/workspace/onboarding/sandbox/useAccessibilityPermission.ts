// Accessibility permission through the desktop host; a plain browser needs none.
import { useCallback, useEffect, useState } from 'react';
import { hostGlobal, invokeCommand } from '../../../core/bridge';

export type AccessibilityStatus = 'granted' | 'prompt' | 'unknown';

export const ACCESSIBILITY_REQUESTED_KEY = 'quorel_accessibility_requested';
const OUTSIDE_HOST = 'Not running inside the desktop host; no Accessibility permission is needed.';

interface HostAnswer {
  status: AccessibilityStatus;
  can_request: boolean;
  message: string;
}

const insideHost = () => hostGlobal() !== undefined;

const readAsked = () => {
  try {
    return localStorage.getItem(ACCESSIBILITY_REQUESTED_KEY) === 'true';
  } catch {
    return false;
  }
};

export function useAccessibilityPermission(checkOnMount = true) {
  const [permissionStatus, setPermissionStatus] = useState<AccessibilityStatus>('unknown');
  const [isChecking, setIsChecking] = useState(false);
  const [canRequest, setCanRequest] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const [hasAskedBefore, setHasAskedBefore] = useState(false);

  const take = (status: AccessibilityStatus, can: boolean, text: string) => {
    setPermissionStatus(status);
    setCanRequest(can);
    setMessage(text);
  };

  const checkPermission = useCallback(async () => {
    if (!insideHost()) {
      take('granted', false, OUTSIDE_HOST);
      return;
    }
    setIsChecking(true);
    try {
      const r = await invokeCommand<HostAnswer>('check_accessibility_permission');
      take(r.status, r.can_request, r.message);
    } catch {
      take('unknown', false, 'Unable to check Accessibility permission.');
    } finally {
      setIsChecking(false);
    }
  }, []);

  const requestPermission = useCallback(async (): Promise<boolean> => {
    if (!insideHost()) {
      take('granted', false, OUTSIDE_HOST);
      return true;
    }
    setIsChecking(true);
    try {
      const r = await invokeCommand<HostAnswer>('request_accessibility_permission');
      take(r.status, r.can_request, r.message);
      try {
        localStorage.setItem(ACCESSIBILITY_REQUESTED_KEY, 'true');
      } catch {
        // Not kept.
      }
      setHasAskedBefore(true);
      return r.status === 'granted';
    } catch {
      take('unknown', false, 'Failed to request Accessibility permission.');
      return false;
    } finally {
      setIsChecking(false);
    }
  }, []);

  const openSettings = useCallback(async () => {
    if (!insideHost()) return;
    try {
      await invokeCommand('open_accessibility_settings');
    } catch (err) {
      console.error('Failed to open Accessibility settings:', err);
    }
  }, []);

  useEffect(() => {
    setHasAskedBefore(readAsked());
    if (!checkOnMount) return;
    void checkPermission();
    const onFocus = () => void checkPermission();
    window.addEventListener('focus', onFocus);
    return () => window.removeEventListener('focus', onFocus);
  }, [checkOnMount, checkPermission]);

  return { permissionStatus, isChecking, canRequest, message, checkPermission, requestPermission, openSettings, hasAskedBefore };
}
