// The user's three keyboard chords: labels, validation, matching and local-storage keeping.

export type Modifier = 'META' | 'CONTROL' | 'SHIFT' | 'ALT';

export interface ShortcutChord {
  modifiers: string[];
  code: string;
  display: string;
}

export interface CapturedChord extends ShortcutChord {
  complete: boolean;
}

export interface KeyEventLike {
  code: string;
  metaKey: boolean;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

export const FLOATER_SHORTCUT_KEY = 'quorel_global_shortcut';
export const MIC_SHORTCUT_KEY = 'quorel_mic_shortcut';
export const PTT_SHORTCUT_KEY = 'quorel_ptt_shortcut';

const LEGACY_KEYS: ReadonlyArray<[string, string]> = [
  ['tessaly_voice_global_shortcut', FLOATER_SHORTCUT_KEY],
  ['tessaly_voice_mic_shortcut', MIC_SHORTCUT_KEY],
  ['tessaly_voice_ptt_shortcut', PTT_SHORTCUT_KEY],
];

export const MODIFIER_ONLY_CODES: ReadonlySet<string> = new Set([
  'MetaLeft',
  'MetaRight',
  'ControlLeft',
  'ControlRight',
  'ShiftLeft',
  'ShiftRight',
  'AltLeft',
  'AltRight',
]);

export function isMacPlatform(): boolean {
  return typeof navigator !== 'undefined' && (navigator.userAgent ?? '').toLowerCase().includes('mac');
}

export const altKeyLabel = (mac = isMacPlatform()): string => (mac ? '⌥' : 'Alt');
export const altKeyWord = (mac = isMacPlatform()): string => (mac ? 'Option' : 'Alt');

const MODIFIER_LABELS: Record<string, [mac: string, other: string]> = {
  META: ['⌘', 'Win'],
  CONTROL: ['⌃', 'Ctrl'],
  SHIFT: ['⇧', 'Shift'],
  ALT: ['⌥', 'Alt'],
};

const KEY_LABELS: Record<string, string> = {
  Space: 'Space',
  Enter: 'Enter',
  Escape: 'Esc',
  Backspace: '⌫',
  Tab: 'Tab',
  ArrowUp: '↑',
  ArrowDown: '↓',
  ArrowLeft: '←',
  ArrowRight: '→',
  BracketLeft: '[',
  BracketRight: ']',
  Semicolon: ';',
  Quote: "'",
  Backquote: '`',
  Backslash: '\\',
  Comma: ',',
  Period: '.',
  Slash: '/',
  Minus: '-',
  Equal: '=',
};

export function keyLabel(code: string): string {
  if (code.startsWith('Key')) return code.slice(3);
  if (code.startsWith('Digit')) return code.slice(5);
  return KEY_LABELS[code] ?? code;
}

export function chordKeyLabels(chord: Pick<ShortcutChord, 'modifiers' | 'code'>, mac = isMacPlatform()): string[] {
  const labels = chord.modifiers.map((m) => {
    const pair = MODIFIER_LABELS[m];
    return pair ? pair[mac ? 0 : 1] : m;
  });
  if (chord.code) labels.push(keyLabel(chord.code));
  return labels;
}

export function formatChord(modifiers: string[], code: string, mac = isMacPlatform()): string {
  return chordKeyLabels({ modifiers, code }, mac).join(' + ');
}

function modifiersOf(e: KeyEventLike): Modifier[] {
  const out: Modifier[] = [];
  if (e.metaKey) out.push('META');
  if (e.ctrlKey) out.push('CONTROL');
  if (e.shiftKey) out.push('SHIFT');
  if (e.altKey) out.push('ALT');
  return out;
}

export function chordFromKeyEvent(e: KeyEventLike, mac = isMacPlatform()): CapturedChord {
  const modifiers = modifiersOf(e);
  const code = MODIFIER_ONLY_CODES.has(e.code) ? '' : e.code ?? '';
  return { modifiers, code, display: formatChord(modifiers, code, mac), complete: modifiers.length > 0 && code !== '' };
}

export function pttChordFromKeyEvent(e: KeyEventLike, mac = isMacPlatform()): CapturedChord {
  const chord = chordFromKeyEvent(e, mac);
  return { ...chord, complete: chord.code !== '' };
}

const usableCode = (code: unknown): boolean => typeof code === 'string' && code !== '' && !MODIFIER_ONLY_CODES.has(code);

export function isValidGlobalChord(chord: Pick<ShortcutChord, 'modifiers' | 'code'>): boolean {
  return Array.isArray(chord.modifiers) && chord.modifiers.length > 0 && usableCode(chord.code);
}

export function isValidPttChord(chord: Pick<ShortcutChord, 'modifiers' | 'code'>): boolean {
  return Array.isArray(chord.modifiers) && usableCode(chord.code);
}

export function matchesChord(e: KeyEventLike, chord: Pick<ShortcutChord, 'modifiers' | 'code'>): boolean {
  if (e.code !== chord.code) return false;
  const has = (m: Modifier) => chord.modifiers.includes(m);
  return (
    e.metaKey === has('META') && e.ctrlKey === has('CONTROL') && e.shiftKey === has('SHIFT') && e.altKey === has('ALT')
  );
}

// ---- storage ---------------------------------------------------------------------------------

function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

/** Moves chords saved under the older keys to the current ones; runs once at load. */
export function migrateLegacyShortcutKeys(): void {
  const s = storage();
  if (!s) return;
  for (const [oldKey, newKey] of LEGACY_KEYS) {
    try {
      const old = s.getItem(oldKey);
      if (old === null) continue;
      if (s.getItem(newKey) === null) s.setItem(newKey, old);
      s.removeItem(oldKey);
    } catch {
      // Storage unavailable: the defaults apply.
    }
  }
}

function loadChord(key: string, needsModifier: boolean): ShortcutChord | null {
  try {
    const text = storage()?.getItem(key);
    if (!text) return null;
    const v = JSON.parse(text) as Partial<ShortcutChord> | null;
    if (!v || typeof v !== 'object') return null;
    if (!Array.isArray(v.modifiers) || (needsModifier && v.modifiers.length < 1)) return null;
    if (typeof v.code !== 'string' || v.code === '' || typeof v.display !== 'string') return null;
    return { modifiers: v.modifiers, code: v.code, display: v.display };
  } catch {
    return null;
  }
}

function saveChord(key: string, chord: ShortcutChord, failure: string): void {
  try {
    const { modifiers, code, display } = chord;
    storage()?.setItem(key, JSON.stringify({ modifiers, code, display }));
  } catch (err) {
    console.error(failure, err);
  }
}

function clearChord(key: string): void {
  try {
    storage()?.removeItem(key);
  } catch {
    // Ignored: nothing to clear.
  }
}

export const loadFloaterShortcut = () => loadChord(FLOATER_SHORTCUT_KEY, true);
export const loadMicShortcut = () => loadChord(MIC_SHORTCUT_KEY, true);
const FUNCTION_KEY = /^F([1-9]|1[0-2])$/;

/**
 * A key on its own can be taken system-wide only when it is one of F1–F12 (and not F9, which opens
 * the floater); a letter, digit or the like alone would stop working in every other program.
 */
export function isSystemWideKeyAlone(code: string): boolean {
  return FUNCTION_KEY.test(code) && code !== 'F9';
}

/** A stored bare key that can never work system-wide (saved by an older version) reads as none. */
export const loadPttShortcut = () => {
  const saved = loadChord(PTT_SHORTCUT_KEY, false);
  return saved && (saved.modifiers.length > 0 || isSystemWideKeyAlone(saved.code)) ? saved : null;
};

export const saveFloaterShortcut = (c: ShortcutChord) => saveChord(FLOATER_SHORTCUT_KEY, c, 'Failed to save shortcut:');
export const saveMicShortcut = (c: ShortcutChord) => saveChord(MIC_SHORTCUT_KEY, c, 'Failed to save mic shortcut:');
export const savePttShortcut = (c: ShortcutChord) => saveChord(PTT_SHORTCUT_KEY, c, 'Failed to save PTT shortcut:');

export const clearFloaterShortcut = () => clearChord(FLOATER_SHORTCUT_KEY);
export const clearMicShortcut = () => clearChord(MIC_SHORTCUT_KEY);
export const clearPttShortcut = () => clearChord(PTT_SHORTCUT_KEY);

const chord = (modifiers: Modifier[], code: string, mac: boolean): ShortcutChord => ({
  modifiers,
  code,
  display: formatChord(modifiers, code, mac),
});

export const defaultFloaterShortcut = (mac = isMacPlatform()) => chord(['SHIFT'], 'KeyX', mac);
export const defaultMicShortcut = (mac = isMacPlatform()) => chord([mac ? 'META' : 'CONTROL'], 'KeyR', mac);
export const defaultPttShortcut = (mac = isMacPlatform()) => chord(['SHIFT'], 'KeyZ', mac);
