// One chord the user can change on a settings page: what is in force, the capture of a new one,
// and saving or resetting it (through the host first when the chord is system-wide).
import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from 'react';
import type { CapturedChord, KeyEventLike, ShortcutChord } from '../chords/chords';
import { differsFromDefault, isChordInUse, refusalText } from '../chords/chordSetting';

export const CHORD_SAVED_NOTICE_MS = 2000;

type Keys = Pick<ShortcutChord, 'modifiers' | 'code'>;

export interface ChordSettingOptions {
  defaultChord: ShortcutChord;
  load(): ShortcutChord | null;
  store(chord: ShortcutChord): void;
  clear(): void;
  fromKeyEvent(e: KeyEventLike): CapturedChord;
  isValid(chord: Keys): boolean;
  /** Hands the chord to the host; absent for a chord the page keeps to itself. */
  register?(chord: Keys): Promise<unknown>;
  /** Shown in place of the host's words when another program holds the chord. */
  inUseText?: string;
  /** After every change of the chord in force. */
  onChange?(): void;
  /** Why a complete chord cannot be taken (capture goes on and the text shows), or null. */
  refuse?(chord: Keys): string | null;
}

export interface ChordSetting {
  defaultChord: ShortcutChord;
  current: ShortcutChord;
  capturing: boolean;
  captured: CapturedChord | null;
  saved: boolean;
  busy: boolean;
  error: string | null;
  isValid(chord: Keys): boolean;
  /** "Reset to Default" has something to do. */
  canReset: boolean;
  /** "Save Shortcut" has a chord to save. */
  canSave: boolean;
  customize(): void;
  cancel(): void;
  onKeyDown(e: KeyboardEvent): void;
  onKeyUp(e: KeyboardEvent): void;
  save(): Promise<void>;
  reset(): Promise<void>;
}

const keysOf = (c: Keys): Keys => ({ modifiers: c.modifiers, code: c.code });

export function useChordSetting(options: ChordSettingOptions): ChordSetting {
  const opts = useRef(options);
  opts.current = options;
  const { defaultChord, isValid } = options;

  const [current, setCurrentState] = useState<ShortcutChord>(() => options.load() ?? options.defaultChord);
  const currentRef = useRef(current);
  const setCurrent = (c: ShortcutChord) => {
    currentRef.current = c;
    setCurrentState(c);
  };
  const [capturing, setCapturing] = useState(false);
  const [captured, setCaptured] = useState<CapturedChord | null>(null);
  const [saved, setSaved] = useState(false);
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  const [error, setError] = useState<string | null>(null);
  const savedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(
    () => () => {
      if (savedTimer.current) clearTimeout(savedTimer.current);
    },
    [],
  );

  const flashSaved = () => {
    if (savedTimer.current) clearTimeout(savedTimer.current);
    setSaved(true);
    savedTimer.current = setTimeout(() => setSaved(false), CHORD_SAVED_NOTICE_MS);
  };

  // A refused change leaves the host with nothing of ours registered: hand it the chord that is
  // still in force, so a working shortcut remains.
  const restoreRegistration = () => {
    const { register } = opts.current;
    register?.(keysOf(currentRef.current)).catch((err) => console.error('Failed to restore shortcut:', err));
  };

  const customize = useCallback(() => {
    setCaptured(null);
    setError(null);
    setSaved(false);
    setCapturing(true);
  }, []);

  const cancel = useCallback(() => {
    setCapturing(false);
    setCaptured(null);
  }, []);

  const onKeyDown = useCallback((e: KeyboardEvent) => {
    e.preventDefault();
    e.stopPropagation();
    const chord = opts.current.fromKeyEvent(e.nativeEvent);
    const refused = chord.complete ? opts.current.refuse?.(chord) ?? null : null;
    if (refused) {
      setCaptured(null);
      setError(refused);
      return;
    }
    setCaptured(chord);
    if (chord.complete) {
      setError(null);
      setCapturing(false);
    }
  }, []);

  const onKeyUp = useCallback((e: KeyboardEvent) => e.preventDefault(), []);

  const changeTo = (chord: ShortcutChord, keep: () => void) => {
    keep();
    setCurrent(chord);
    setCaptured(null);
    flashSaved();
    opts.current.onChange?.();
  };

  async function save() {
    const o = opts.current;
    if (!captured || !o.isValid(captured) || busyRef.current) return;
    const chord: ShortcutChord = { modifiers: captured.modifiers, code: captured.code, display: captured.display };
    if (!o.register) {
      changeTo(chord, () => o.store(chord));
      return;
    }
    busyRef.current = true;
    setBusy(true);
    setError(null);
    try {
      await o.register(keysOf(chord));
      changeTo(chord, () => o.store(chord));
    } catch (err) {
      const text = refusalText(err, 'Failed to register shortcut');
      setError(o.inUseText && isChordInUse(text) ? o.inUseText : text);
      restoreRegistration();
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  }

  async function reset() {
    const o = opts.current;
    if (busyRef.current) return;
    if (!o.register) {
      changeTo(o.defaultChord, o.clear);
      return;
    }
    busyRef.current = true;
    setBusy(true);
    setError(null);
    try {
      await o.register(keysOf(o.defaultChord));
      changeTo(o.defaultChord, o.clear);
    } catch (err) {
      setError(typeof err === 'string' ? err : 'Failed to reset shortcut');
      restoreRegistration();
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  }

  return {
    defaultChord,
    current,
    capturing,
    captured,
    saved,
    busy,
    error,
    isValid,
    canReset: differsFromDefault(current, defaultChord),
    canSave: !capturing && captured !== null && isValid(captured),
    customize,
    cancel,
    onKeyDown,
    onKeyUp,
    save,
    reset,
  };
}
