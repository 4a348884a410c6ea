// Rules shared by the settings pages that let the user pick a chord.
import {
  defaultFloaterShortcut,
  defaultPttShortcut,
  formatChord,
  isSystemWideKeyAlone,
  loadFloaterShortcut,
  loadPttShortcut,
  type ShortcutChord,
} from './chords';

type Keys = Pick<ShortcutChord, 'modifiers' | 'code'>;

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

export const BARE_PTT_KEY_TEXT =
  'A single key would stop working in every other program. Use a function key (F1–F12) or add a modifier (Ctrl, Shift, Alt).';
export const OPEN_FLOATER_KEY_TEXT = 'F9 opens the floater. Pick a different one.';
export const generateChordText = (): string => `${formatChord(['ALT'], 'KeyC')} generates the report. Pick a different one.`;

const sameChord = (a: Keys, b: Keys): boolean =>
  a.code === b.code && a.modifiers.length === b.modifiers.length && a.modifiers.every((m) => b.modifiers.includes(m));

/**
 * Why a system-wide chord would do something other than its own job, or null: F9 opens the
 * floater, Alt+C generates, and `other` (the other system-wide chord) is taken by `otherName`.
 */
export function chordClash(chord: Keys, other: Keys, otherName: string): string | null {
  if (sameChord(chord, { modifiers: [], code: 'F9' })) return OPEN_FLOATER_KEY_TEXT;
  if (sameChord(chord, { modifiers: ['ALT'], code: 'KeyC' })) return generateChordText();
  if (sameChord(chord, other)) return `${formatChord(other.modifiers, other.code)} is the ${otherName} shortcut. Pick a different one.`;
  return null;
}

/** Why a floater chord cannot be taken, or null. */
export function floaterChordRefusal(chord: Keys): string | null {
  return chordClash(chord, loadPttShortcut() ?? defaultPttShortcut(), 'push-to-talk');
}

/**
 * Why a push-to-talk chord cannot be taken, or null: a key on its own must be one of F1–F12, any
 * other key needs a modifier, and it must not clash with another chord.
 */
export function pttChordRefusal(chord: Keys): string | null {
  if (chord.code === '') return null;
  if (chord.modifiers.length === 0 && !isSystemWideKeyAlone(chord.code) && chord.code !== 'F9') return BARE_PTT_KEY_TEXT;
  return chordClash(chord, loadFloaterShortcut() ?? defaultFloaterShortcut(), 'floater window');
}
