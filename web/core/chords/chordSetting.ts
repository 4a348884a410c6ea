// Rules shared by the settings pages that let the user pick a chord.
import type { ShortcutChord } from './chords';

/** A refusal as the pages show it: the host's text itself, else an error's message, else `fallback`. */
export function refusalText(err: unknown, fallback: string): string {
  if (typeof err === 'string') return err;
  if (err instanceof Error && err.message) return err.message;
  return fallback;
}

/** The hotkey service says so when another program holds the chord. */
export function isChordInUse(text: string): boolean {
  const t = text.toLowerCase();
  return t.includes('already') || t.includes('occupied');
}

/** Whether "Reset to Default" has anything to do: the code or the modifier list differs. */
export function differsFromDefault(
  current: Pick<ShortcutChord, 'modifiers' | 'code'>,
  fallback: Pick<ShortcutChord, 'modifiers' | 'code'>,
): boolean {
  if (current.code !== fallback.code) return true;
  if (current.modifiers.length !== fallback.modifiers.length) return true;
  return current.modifiers.some((m, i) => m !== fallback.modifiers[i]);
}

const FUNCTION_KEY = /^F([1-9]|1[0-2])$/;

export const BARE_PTT_KEY_TEXT =
  'A single key would stop working in every other program. Use a function key (F1–F12) or add a modifier (Ctrl, Shift, Alt).';

/**
 * Why a push-to-talk chord cannot be registered system-wide, or null when it can: a key on its
 * own must be one of F1–F12, any other key needs a modifier.
 */
export function pttChordRefusal(chord: Pick<ShortcutChord, 'modifiers' | 'code'>): string | null {
  if (chord.modifiers.length > 0 || chord.code === '' || FUNCTION_KEY.test(chord.code)) return null;
  return BARE_PTT_KEY_TEXT;
}
