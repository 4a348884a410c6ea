import { beforeEach, describe, expect, it } from 'vitest';
import { differsFromDefault, floaterChordRefusal, isChordInUse, pttChordRefusal, refusalText } from './chordSetting';

describe('chord settings rules', () => {
  it.each<[unknown, string]>([
    ['Failed to register shortcut: HotKey already registered: ctrl+shift+KeyK', 'Failed to register shortcut: HotKey already registered: ctrl+shift+KeyK'],
    [new Error('Invalid key code: F13'), 'Invalid key code: F13'],
    [new Error(''), 'fallback'],
    [{ code: 7 }, 'fallback'],
    [undefined, 'fallback'],
  ])('refusalText(%o)', (err, text) => expect(refusalText(err, 'fallback')).toBe(text));

  it.each<[string, boolean]>([
    ['HotKey ALREADY registered', true],
    ['key is Occupied', true],
    ['Failed to register shortcut: grab refused', false],
    ['', false],
  ])('isChordInUse(%j) is %s', (text, inUse) => expect(isChordInUse(text)).toBe(inUse));

  it.each<[string[], string, boolean]>([
    [['SHIFT'], 'KeyX', false],
    [['SHIFT'], 'KeyY', true],
    [['CONTROL', 'SHIFT'], 'KeyX', true],
    [[], 'KeyX', true],
    [['CONTROL'], 'KeyX', true],
  ])('%j + %s differs from Shift+X: %s', (modifiers, code, differs) =>
    expect(differsFromDefault({ modifiers, code }, { modifiers: ['SHIFT'], code: 'KeyX' })).toBe(differs),
  );
});

describe('pttChordRefusal', () => {
  beforeEach(() => localStorage.clear());

  it.each([
    [[], 'F8', false],
    [[], 'F1', false],
    [[], 'F12', false],
    [[], 'F13', true],
    [[], 'KeyZ', true],
    [[], 'Digit1', true],
    [[], 'Space', true],
    [['SHIFT'], 'KeyZ', false],
    [['CONTROL'], 'Space', false],
    [['SHIFT'], 'F9', false],
  ])('%j + %s refused: %s', (modifiers, code, refused) => {
    expect(pttChordRefusal({ modifiers, code }) !== null).toBe(refused);
  });
});

// A system-wide chord equal to another one would never do its own job: the host's handler tests
// push-to-talk first and F9 next, and Alt+C is Generate.
describe('chords that would do something else', () => {
  beforeEach(() => localStorage.clear());

  it.each<[string, (c: { modifiers: string[]; code: string }) => string | null, string[], string, string | null]>([
    ['push-to-talk', pttChordRefusal, [], 'F9', 'F9 opens the floater. Pick a different one.'],
    ['push-to-talk', pttChordRefusal, ['ALT'], 'KeyC', 'Alt + C generates the report. Pick a different one.'],
    ['push-to-talk', pttChordRefusal, ['SHIFT'], 'KeyX', 'Shift + X is the floater window shortcut. Pick a different one.'],
    ['push-to-talk', pttChordRefusal, ['CONTROL', 'ALT'], 'KeyC', null],
    ['floater', floaterChordRefusal, ['SHIFT'], 'KeyZ', 'Shift + Z is the push-to-talk shortcut. Pick a different one.'],
    ['floater', floaterChordRefusal, ['ALT'], 'KeyC', 'Alt + C generates the report. Pick a different one.'],
    ['floater', floaterChordRefusal, ['SHIFT'], 'F9', null],
    ['floater', floaterChordRefusal, ['SHIFT'], 'KeyX', null],
  ])('%s card: %j + %s', (_card, refusal, modifiers, code, text) => {
    expect(refusal({ modifiers, code })).toBe(text);
  });

  it('compares with the other chord as saved, in any modifier order', () => {
    localStorage.setItem('quorel_ptt_shortcut', JSON.stringify({ modifiers: ['CONTROL', 'SHIFT'], code: 'KeyK', display: 'Ctrl + Shift + K' }));
    localStorage.setItem('quorel_global_shortcut', JSON.stringify({ modifiers: ['ALT'], code: 'KeyJ', display: 'Alt + J' }));
    expect(floaterChordRefusal({ modifiers: ['SHIFT', 'CONTROL'], code: 'KeyK' })).toBe('Ctrl + Shift + K is the push-to-talk shortcut. Pick a different one.');
    expect(floaterChordRefusal({ modifiers: ['SHIFT'], code: 'KeyZ' })).toBeNull();
    expect(pttChordRefusal({ modifiers: ['ALT'], code: 'KeyJ' })).toBe('Alt + J is the floater window shortcut. Pick a different one.');
    expect(pttChordRefusal({ modifiers: ['SHIFT'], code: 'KeyX' })).toBeNull();
  });
});
