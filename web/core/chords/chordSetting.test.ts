import { describe, expect, it } from 'vitest';
import { differsFromDefault, isChordInUse, pttChordRefusal, refusalText } from './chordSetting';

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
  ])('%j + %s refused: %s', (modifiers, code, refused) => {
    expect(pttChordRefusal({ modifiers, code }) !== null).toBe(refused);
  });
});
