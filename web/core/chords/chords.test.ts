import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  chordFromKeyEvent,
  chordKeyLabels,
  defaultFloaterShortcut,
  defaultMicShortcut,
  defaultPttShortcut,
  formatChord,
  isValidGlobalChord,
  isValidPttChord,
  loadFloaterShortcut,
  loadMicShortcut,
  loadPttShortcut,
  matchesChord,
  migrateLegacyShortcutKeys,
  pttChordFromKeyEvent,
  saveFloaterShortcut,
  altKeyLabel,
  altKeyWord,
  isMacPlatform,
} from './chords';
import { registerShortcutsAtStartup } from './registration';

const key = (code: string, mods: string[] = []) => ({
  code,
  metaKey: mods.includes('META'),
  ctrlKey: mods.includes('CONTROL'),
  shiftKey: mods.includes('SHIFT'),
  altKey: mods.includes('ALT'),
});

describe('labels', () => {
  it.each([
    [['CONTROL', 'SHIFT'], 'Digit1', 'Ctrl + Shift + 1', '⌃ + ⇧ + 1'],
    [[], 'ArrowUp', '↑', '↑'],
    [['META', 'ALT'], 'KeyK', 'Win + Alt + K', '⌘ + ⌥ + K'],
    [['SHIFT'], 'Backquote', 'Shift + `', '⇧ + `'],
    [['SHIFT'], 'Backslash', 'Shift + \\', '⇧ + \\'],
    [['CONTROL'], '', 'Ctrl', '⌃'],
    [[], 'Escape', 'Esc', 'Esc'],
    [[], 'Backspace', '⌫', '⌫'],
    [[], 'F9', 'F9', 'F9'],
    [[], 'NumpadAdd', 'NumpadAdd', 'NumpadAdd'],
  ])('%j + %s', (mods, code, windows, mac) => {
    expect(formatChord(mods, code, false)).toBe(windows);
    expect(formatChord(mods, code, true)).toBe(mac);
  });

  it('key caps list modifiers first', () => {
    expect(chordKeyLabels({ modifiers: ['CONTROL', 'SHIFT'], code: 'KeyR' }, false)).toEqual(['Ctrl', 'Shift', 'R']);
  });

  it('platform from the user agent', () => {
    const ua = vi.spyOn(navigator, 'userAgent', 'get');
    ua.mockReturnValue('Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)');
    expect(isMacPlatform()).toBe(true);
    expect([altKeyLabel(), altKeyWord(), defaultMicShortcut().display]).toEqual(['⌥', 'Option', '⌘ + R']);
    ua.mockReturnValue('Mozilla/5.0 (Windows NT 10.0; Win64; x64)');
    expect([altKeyLabel(), altKeyWord(), defaultMicShortcut().display]).toEqual(['Alt', 'Alt', 'Ctrl + R']);
    ua.mockRestore();
  });

  it('defaults by platform', () => {
    expect(defaultFloaterShortcut(false)).toEqual({ modifiers: ['SHIFT'], code: 'KeyX', display: 'Shift + X' });
    expect(defaultFloaterShortcut(true).display).toBe('⇧ + X');
    expect(defaultMicShortcut(false)).toEqual({ modifiers: ['CONTROL'], code: 'KeyR', display: 'Ctrl + R' });
    expect(defaultMicShortcut(true)).toEqual({ modifiers: ['META'], code: 'KeyR', display: '⌘ + R' });
    expect(defaultPttShortcut(false)).toEqual({ modifiers: ['SHIFT'], code: 'KeyZ', display: 'Shift + Z' });
  });
});

describe('capture, validation, matching', () => {
  it.each([
    // event, chordFromKeyEvent complete, ptt complete
    [key('KeyR', ['CONTROL', 'SHIFT']), ['CONTROL', 'SHIFT'], 'KeyR', true, true],
    [key('ShiftLeft', ['SHIFT']), ['SHIFT'], '', false, false],
    [key('F9'), [], 'F9', false, true],
    [key('KeyA', ['ALT', 'META', 'SHIFT', 'CONTROL']), ['META', 'CONTROL', 'SHIFT', 'ALT'], 'KeyA', true, true],
  ])('captures %j', (e, modifiers, code, complete, pttComplete) => {
    const c = chordFromKeyEvent(e, false);
    expect(c.modifiers).toEqual(modifiers);
    expect(c.code).toBe(code);
    expect(c.complete).toBe(complete);
    expect(pttChordFromKeyEvent(e, false).complete).toBe(pttComplete);
  });

  it.each([
    [{ modifiers: ['SHIFT'], code: 'KeyX' }, true, true],
    [{ modifiers: [], code: 'KeyX' }, false, true],
    [{ modifiers: ['SHIFT'], code: 'ShiftRight' }, false, false],
    [{ modifiers: ['CONTROL'], code: '' }, false, false],
    [{ modifiers: [], code: 'AltLeft' }, false, false],
  ])('valid %j: global %s, ptt %s', (c, global, ptt) => {
    expect(isValidGlobalChord(c)).toBe(global);
    expect(isValidPttChord(c)).toBe(ptt);
  });

  it.each([
    [key('KeyR', ['CONTROL']), true],
    [key('KeyR', ['CONTROL', 'SHIFT']), false],
    [key('KeyR'), false],
    [key('KeyT', ['CONTROL']), false],
    [key('KeyR', ['META']), false],
  ])('Ctrl + R against %j', (e, expected) => {
    expect(matchesChord(e, { modifiers: ['CONTROL'], code: 'KeyR' })).toBe(expected);
  });
});

describe('storage', () => {
  beforeEach(() => localStorage.clear());

  it('moves legacy keys without overwriting newer ones', () => {
    localStorage.setItem('tessaly_voice_mic_shortcut', '"old mic"');
    localStorage.setItem('quorel_mic_shortcut', '"new mic"');
    localStorage.setItem('tessaly_voice_ptt_shortcut', '"old ptt"');
    migrateLegacyShortcutKeys();
    expect(localStorage.getItem('quorel_mic_shortcut')).toBe('"new mic"');
    expect(localStorage.getItem('quorel_ptt_shortcut')).toBe('"old ptt"');
    expect(localStorage.getItem('quorel_global_shortcut')).toBeNull();
    expect(Object.keys(localStorage).filter((k) => k.startsWith('tessaly'))).toEqual([]);
  });

  it.each([
    ['{"modifiers":[],"code":"F8","display":"F8"}', null, 'ptt'],
    // A bare key that could never work system-wide (an older version saved it) reads as none.
    ['{"modifiers":[],"code":"KeyQ","display":"Q"}', null, null],
    ['{"modifiers":[],"code":"Digit1","display":"1"}', null, null],
    ['{"modifiers":[],"code":"Enter","display":"Enter"}', null, null],
    ['{"modifiers":[],"code":"Tab","display":"Tab"}', null, null],
    ['{"modifiers":[],"code":"Escape","display":"Esc"}', null, null],
    ['{"modifiers":[],"code":"ArrowUp","display":"↑"}', null, null],
    ['{"modifiers":[],"code":"F9","display":"F9"}', null, null],
    ['{"modifiers":["SHIFT"],"code":"KeyQ","display":"Shift + Q"}', 'floater', 'ptt'],
    ['{"modifiers":["ALT"],"code":"KeyQ","display":"Alt + Q"}', 'floater', 'ptt'],
    ['{"modifiers":["ALT"],"code":"","display":"Alt"}', null, null],
    ['{"modifiers":["ALT"],"code":"KeyQ"}', null, null],
    ['{"modifiers":"ALT","code":"KeyQ","display":"x"}', null, null],
    ['not json', null, null],
    ['null', null, null],
  ])('stored %s', (text, asFloater, asPtt) => {
    localStorage.setItem('quorel_global_shortcut', text);
    localStorage.setItem('quorel_mic_shortcut', text);
    localStorage.setItem('quorel_ptt_shortcut', text);
    expect(loadFloaterShortcut() !== null).toBe(asFloater !== null);
    expect(loadMicShortcut() !== null).toBe(asFloater !== null);
    expect(loadPttShortcut() !== null).toBe(asPtt !== null);
  });

  it('a save failure is logged and swallowed', () => {
    const err = vi.spyOn(console, 'error').mockImplementation(() => {});
    const set = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    expect(() => saveFloaterShortcut(defaultFloaterShortcut(false))).not.toThrow();
    expect(err.mock.calls[0][0]).toBe('Failed to save shortcut:');
    set.mockRestore();
    err.mockRestore();
  });
});

describe('start-up registration', () => {
  let calls: Array<[string, unknown]>;
  beforeEach(() => {
    localStorage.clear();
    calls = [];
    window.__HOST__ = {
      invoke: async (cmd: string, args?: unknown) => {
        calls.push([cmd, args]);
        return null;
      },
    } as never;
  });
  afterEach(() => {
    delete window.__HOST__;
  });

  it('an empty floater chord falls back to Shift + X; the same chord is accepted for push-to-talk', () => {
    const chord = JSON.stringify({ modifiers: [], code: 'F8', display: 'F8' });
    localStorage.setItem('quorel_global_shortcut', chord);
    localStorage.setItem('quorel_ptt_shortcut', chord);
    registerShortcutsAtStartup();
    expect(calls).toEqual([
      ['update_global_shortcut', { modifiers: ['SHIFT'], code: 'KeyX' }],
      ['update_ptt_shortcut', { modifiers: [], code: 'F8' }],
    ]);
  });

  it('a bare printable push-to-talk key saved by an older version is not registered', () => {
    localStorage.setItem('tessaly_voice_ptt_shortcut', JSON.stringify({ modifiers: [], code: 'KeyQ', display: 'Q' }));
    migrateLegacyShortcutKeys();
    registerShortcutsAtStartup();
    expect(calls).toEqual([['update_global_shortcut', { modifiers: ['SHIFT'], code: 'KeyX' }]]);
  });

  it('no push-to-talk chord saved: only the floater chord is registered; rejections are logged', async () => {
    const err = vi.spyOn(console, 'error').mockImplementation(() => {});
    window.__HOST__ = { invoke: async () => Promise.reject('HotKey already registered: shift+KeyX') } as never;
    registerShortcutsAtStartup();
    await new Promise((r) => setTimeout(r, 0));
    expect(err).toHaveBeenCalledWith('Failed to restore global shortcut:', 'HotKey already registered: shift+KeyX');
    expect(err).toHaveBeenCalledTimes(1);
    err.mockRestore();
  });
});
