// A profile preference chosen with one click: shown at once, saved behind, put back on failure.
import { useCallback, useEffect, useRef, useState } from 'react';
import { failureText } from '../../core/components';

export const SAVED_NOTICE_MS = 2000;

export interface OptimisticChoice<T> {
  value: T;
  saving: boolean;
  saved: boolean;
  /** Takes a value from a profile load, outside any save. */
  load(value: T): void;
  choose(next: T): Promise<void>;
}

export function useOptimisticChoice<T>(
  initial: T,
  same: (a: T, b: T) => boolean,
  save: (value: T) => Promise<void>,
  fallbackText: string,
  onFailure: (text: string) => void,
): OptimisticChoice<T> {
  const [value, setValueState] = useState(initial);
  const valueRef = useRef(initial);
  const setValue = (v: T) => {
    valueRef.current = v;
    setValueState(v);
  };
  const [saving, setSaving] = useState(false);
  const inFlight = useRef(false);
  const [saved, setSaved] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const deps = useRef({ same, save, fallbackText, onFailure });
  deps.current = { same, save, fallbackText, onFailure };

  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );

  const load = useCallback((v: T) => {
    if (!inFlight.current) setValue(v);
  }, []);

  const choose = useCallback(async (next: T) => {
    const d = deps.current;
    if (inFlight.current || d.same(valueRef.current, next)) return;
    const previous = valueRef.current;
    inFlight.current = true;
    setValue(next);
    setSaving(true);
    setSaved(false);
    try {
      await d.save(next);
      if (timer.current) clearTimeout(timer.current);
      setSaved(true);
      timer.current = setTimeout(() => setSaved(false), SAVED_NOTICE_MS);
    } catch (err) {
      setValue(previous);
      d.onFailure(failureText(err, d.fallbackText));
    } finally {
      inFlight.current = false;
      setSaving(false);
    }
  }, []);

  return { value, saving, saved, load, choose };
}
