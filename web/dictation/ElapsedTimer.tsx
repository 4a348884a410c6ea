// Elapsed seconds as mm:ss (minutes not capped at 59).
import { useEffect, useState } from 'react';

export function formatElapsed(seconds: number): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${pad(Math.floor(seconds / 60))}:${pad(seconds % 60)}`;
}

export interface ElapsedTimerProps {
  running: boolean;
  resetSignal?: number;
  className?: string;
}

export function ElapsedTimer({ running, resetSignal = 0, className }: ElapsedTimerProps) {
  const [seconds, setSeconds] = useState(0);
  useEffect(() => setSeconds(0), [resetSignal]);
  useEffect(() => {
    if (!running) return;
    const timer = setInterval(() => setSeconds((s) => s + 1), 1000);
    return () => clearInterval(timer);
  }, [running]);
  return <span className={className}>{formatElapsed(seconds)}</span>;
}
