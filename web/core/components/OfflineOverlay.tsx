import { useEffect, useState } from 'react';
import { CloudOff, RefreshCw, WifiOff } from 'lucide-react';
import { Button } from './Button';
import { mergeClassNames } from '../lib/mergeClassNames';
import type { ConnectivityError } from '../hooks/useConnectivity';

export interface OfflineOverlayProps {
  errorType: ConnectivityError;
  onRetry(): void;
  isRetrying: boolean;
}

function AnimatedDots() {
  const [count, setCount] = useState(0);
  useEffect(() => {
    const timer = setInterval(() => setCount((n) => (n + 1) % 4), 500);
    return () => clearInterval(timer);
  }, []);
  return (
    <span data-testid="traffic-dots" className="inline-block w-6 text-left">
      {'.'.repeat(count)}
    </span>
  );
}

function NoInternet({ onRetry, isRetrying }: Omit<OfflineOverlayProps, 'errorType'>) {
  return (
    <>
      <div className="rounded-lg bg-gray-100 p-8 dark:bg-gray-800">
        <div className="text-6xl">🦖</div>
        <p className="mt-2 text-sm text-gray-600 dark:text-gray-400">Press Space to play</p>
        <p className="text-xs text-gray-400">(Just kidding - check your connection!)</p>
      </div>
      <div className="mx-auto flex h-24 w-24 items-center justify-center rounded-full bg-red-100">
        <WifiOff className="h-16 w-16 text-red-600" />
      </div>
      <div>
        <h2 className="text-2xl font-bold text-gray-900 dark:text-gray-100">No Internet Connection</h2>
        <p className="mt-2 text-gray-600 dark:text-gray-400">
          You're not connected to the internet. Please check your network connection and try again.
        </p>
      </div>
      <div className="rounded-lg bg-gray-50 p-4 text-left dark:bg-gray-800/50">
        <p className="text-sm font-medium text-gray-900 dark:text-gray-100">Try these steps:</p>
        <ul className="mt-2 list-disc space-y-1 pl-5 text-sm text-gray-600 dark:text-gray-400">
          <li>Check your WiFi or ethernet connection</li>
          <li>Restart your router</li>
          <li>Contact your network administrator</li>
        </ul>
      </div>
      <Button onClick={onRetry} disabled={isRetrying} className="mx-auto gap-2">
        <RefreshCw className={mergeClassNames('h-4 w-4', isRetrying && 'animate-spin')} />
        {isRetrying ? 'Checking...' : 'Try Again'}
      </Button>
    </>
  );
}

function BackendDown({ onRetry, isRetrying }: Omit<OfflineOverlayProps, 'errorType'>) {
  return (
    <>
      <div className="mx-auto flex h-24 w-24 items-center justify-center rounded-full bg-amber-100">
        <CloudOff className="h-16 w-16 animate-pulse text-amber-600" />
      </div>
      <div>
        <h2 className="text-2xl font-bold text-gray-900 dark:text-gray-100">
          We're Experiencing High Traffic
          <AnimatedDots />
        </h2>
        <p className="mt-2 text-gray-600 dark:text-gray-400">
          Our servers are currently experiencing high demand. We're working hard to restore normal service.
        </p>
      </div>
      <div className="rounded-lg border border-amber-200 bg-amber-50 p-4 dark:border-amber-900 dark:bg-amber-950/30">
        <div className="flex items-center justify-center gap-2">
          <span className="h-2 w-2 animate-pulse rounded-full bg-amber-500" />
          <p className="text-sm font-medium text-amber-900 dark:text-amber-300">Temporary Downtime</p>
        </div>
        <p className="mt-1 text-sm text-amber-800 dark:text-amber-400">
          Your app will automatically reconnect when service is restored. No need to refresh or restart.
        </p>
      </div>
      <div className="flex items-center justify-center gap-2 text-sm text-gray-600 dark:text-gray-400">
        <RefreshCw className="h-4 w-4 animate-spin" />
        Auto-retrying connection...
      </div>
      <Button variant="outline" onClick={onRetry} disabled={isRetrying} className="mx-auto gap-2">
        <RefreshCw className={mergeClassNames('h-4 w-4', isRetrying && 'animate-spin')} />
        {isRetrying ? 'Retrying...' : 'Retry Now'}
      </Button>
      <p className="text-xs text-gray-400">Estimated recovery time: 2-5 minutes</p>
    </>
  );
}

export function OfflineOverlay({ errorType, onRetry, isRetrying }: OfflineOverlayProps) {
  return (
    <div
      data-testid="offline-overlay"
      data-error-type={errorType}
      className="flex min-h-[60vh] items-center justify-center px-4"
    >
      <div className="mx-auto w-full max-w-lg space-y-6 text-center">
        {errorType === 'no-internet' ? (
          <NoInternet onRetry={onRetry} isRetrying={isRetrying} />
        ) : (
          <BackendDown onRetry={onRetry} isRetrying={isRetrying} />
        )}
      </div>
    </div>
  );
}
