// A copy of `value` that follows it `delayMs` after its last change; `settleNow` sets the copy at
// once (and drops the change still waiting).
import { useCallback, useEffect, useRef, useState } from 'react';

export function useDebouncedValue<T>(value: T, delayMs: number, onSettle?: () => void): [T, (now: T) => void] {
  const [settled, setSettled] = useState(value);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => {
    timer.current = setTimeout(() => {
      setSettled(value);
      onSettle?.();
    }, delayMs);
    return () => clearTimeout(timer.current);
    // onSettle is a notification, not an input.
  }, [value, delayMs]);
  const settleNow = useCallback((now: T) => {
    clearTimeout(timer.current);
    setSettled(now);
  }, []);
  return [settled, settleNow];
}
