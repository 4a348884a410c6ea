// A copy of `value` that follows it `delayMs` after its last change.
import { useEffect, useState } from 'react';

export function useDebouncedValue<T>(value: T, delayMs: number, onSettle?: () => void): T {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    const t = setTimeout(() => {
      setSettled(value);
      onSettle?.();
    }, delayMs);
    return () => clearTimeout(t);
    // onSettle is a notification, not an input.
  }, [value, delayMs]);
  return settled;
}
