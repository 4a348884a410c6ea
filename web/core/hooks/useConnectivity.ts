// One connectivity state per window, from the API client's events, the browser's online and
// offline events and a health probe of the back-end that repeats while it is down.
import { useCallback, useEffect, useRef, useState } from 'react';
import { apiClient, normalizeBaseUrl } from '../services/apiClient';

export type ConnectivityError = 'no-internet' | 'backend-down';

export interface ConnectivityState {
  isOnline: boolean;
  errorType: ConnectivityError | null;
  isChecking: boolean;
}

export const HEALTH_TIMEOUT_MS = 8000;
export const BACKEND_DOWN_RETRY_MS = 5000;

export interface ConnectivityOptions {
  /** The base to probe; by default the one the window's API client uses at that moment. */
  baseUrl?: string | (() => string);
  fetch?: typeof fetch;
}

const online = () => typeof navigator === 'undefined' || navigator.onLine !== false;

export function useConnectivity(options: ConnectivityOptions = {}) {
  // After the client moved to the loopback twin, the configured base may be the one that is
  // down: probing it would keep "backend-down" while every call succeeds.
  const baseOption = options.baseUrl;
  const baseRef = useRef(baseOption);
  baseRef.current = baseOption;
  const fetchImpl = options.fetch ?? ((input: RequestInfo | URL, init?: RequestInit) => globalThis.fetch(input, init));
  const [errorType, setErrorType] = useState<ConnectivityError | null>(null);
  const [checks, setChecks] = useState(0);
  const errorRef = useRef(errorType);
  errorRef.current = errorType;
  const fetchRef = useRef(fetchImpl);
  fetchRef.current = fetchImpl;

  const retry = useCallback(async (): Promise<boolean> => {
    setChecks((n) => n + 1);
    try {
      if (!online()) {
        setErrorType('no-internet');
        return false;
      }
      const controller = new AbortController();
      const timer = setTimeout(() => controller.abort(), HEALTH_TIMEOUT_MS);
      try {
        // Outside the API client and without a token, on the base the client uses.
        const option = baseRef.current;
        const base = normalizeBaseUrl(typeof option === 'function' ? option() : option ?? apiClient.getBaseUrl());
        const response = await fetchRef.current(`${base}/health`, {
          method: 'GET',
          headers: { 'Content-Type': 'application/json' },
          signal: controller.signal,
        });
        if (response.status >= 200 && response.status < 300) {
          setErrorType(null);
          return true;
        }
      } catch {
        // Falls through to the down state.
      } finally {
        clearTimeout(timer);
      }
      setErrorType(online() ? 'backend-down' : 'no-internet');
      return false;
    } finally {
      setChecks((n) => n - 1);
    }
  }, []);

  useEffect(() => {
    const onNetworkError = (e: Event) => {
      const detail = ((e as CustomEvent).detail ?? {}) as { isNoInternet?: boolean; isBackendDown?: boolean };
      if (detail.isNoInternet) setErrorType('no-internet');
      else if (detail.isBackendDown) void retry();
    };
    const onSuccess = () => {
      if (errorRef.current !== null) setErrorType(null);
    };
    const onOnline = () => void retry();
    const onOffline = () => setErrorType('no-internet');
    window.addEventListener('api-network-error', onNetworkError);
    window.addEventListener('api-request-success', onSuccess);
    window.addEventListener('online', onOnline);
    window.addEventListener('offline', onOffline);
    return () => {
      window.removeEventListener('api-network-error', onNetworkError);
      window.removeEventListener('api-request-success', onSuccess);
      window.removeEventListener('online', onOnline);
      window.removeEventListener('offline', onOffline);
    };
  }, [retry]);

  useEffect(() => {
    if (errorType !== 'backend-down') return;
    const timer = setInterval(() => void retry(), BACKEND_DOWN_RETRY_MS);
    return () => clearInterval(timer);
  }, [errorType, retry]);

  return { isOnline: errorType === null, errorType, isChecking: checks > 0, retry };
}
