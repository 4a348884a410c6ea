import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, renderHook } from '@testing-library/react';
import type { KeyboardEvent } from 'react';
import { chordFromKeyEvent, formatChord, isValidGlobalChord, isValidPttChord, pttChordFromKeyEvent, type ShortcutChord } from '../chords/chords';
import { pttChordRefusal } from '../chords/chordSetting';
import { useChordSetting, type ChordSettingOptions } from './useChordSetting';

const chord = (modifiers: string[], code: string): ShortcutChord => ({ modifiers, code, display: formatChord(modifiers, code, false) });
const SHIFT_X = chord(['SHIFT'], 'KeyX');
const ALT_Q = chord(['ALT'], 'KeyQ');

/** A key press as the capture box receives it. */
function press(code: string, mods: { ctrl?: boolean; shift?: boolean; alt?: boolean } = {}) {
  const nativeEvent = { code, metaKey: false, ctrlKey: !!mods.ctrl, shiftKey: !!mods.shift, altKey: !!mods.alt };
  return { nativeEvent, preventDefault: vi.fn(), stopPropagation: vi.fn() } as unknown as KeyboardEvent;
}

function setUp(overrides: Partial<ChordSettingOptions> = {}, stored: ShortcutChord | null = ALT_Q) {
  let kept = stored;
  const options: ChordSettingOptions = {
    defaultChord: SHIFT_X,
    load: () => kept,
    store: vi.fn((c) => (kept = c)),
    clear: vi.fn(() => (kept = null)),
    fromKeyEvent: (e) => chordFromKeyEvent(e, false),
    isValid: isValidGlobalChord,
    ...overrides,
  };
  const hook = renderHook(() => useChordSetting(options));
  const capture = async (...keys: KeyboardEvent[]) => {
    act(() => hook.result.current.customize());
    for (const k of keys) act(() => hook.result.current.onKeyDown(k));
  };
  return { hook, options, capture, kept: () => kept };
}

afterEach(() => vi.useRealTimers());

describe('a chord setting', () => {
  it('a refused complete chord keeps capturing with the reason shown; a usable one clears it', async () => {
    const register = vi.fn(async () => null);
    const { hook, capture, options } = setUp({
      fromKeyEvent: (e) => pttChordFromKeyEvent(e, false),
      isValid: (c) => isValidPttChord(c) && pttChordRefusal(c) === null,
      refuse: pttChordRefusal,
      register,
    });
    await capture(press('Space'));
    expect(hook.result.current).toMatchObject({ capturing: true, captured: null, canSave: false, error: pttChordRefusal({ modifiers: [], code: 'Space' }) });
    await act(() => hook.result.current.save());
    expect(register).not.toHaveBeenCalled();
    act(() => hook.result.current.onKeyDown(press('F8')));
    expect(hook.result.current).toMatchObject({ capturing: false, canSave: true, error: null, captured: { modifiers: [], code: 'F8' } });
    expect(options.store).not.toHaveBeenCalled();
  });

  it('keeps capturing while only modifiers are held, and ends at a complete chord', async () => {
    const { hook, capture } = setUp();
    const ctrlShift = press('ShiftLeft', { ctrl: true, shift: true });
    await capture(ctrlShift);
    expect(ctrlShift.preventDefault).toHaveBeenCalled();
    expect(ctrlShift.stopPropagation).toHaveBeenCalled();
    expect(hook.result.current).toMatchObject({ capturing: true, canSave: false, captured: { display: 'Ctrl + Shift', complete: false } });
    act(() => hook.result.current.onKeyDown(press('KeyK', { ctrl: true, shift: true })));
    expect(hook.result.current).toMatchObject({ capturing: false, canSave: true, captured: { modifiers: ['CONTROL', 'SHIFT'], code: 'KeyK' } });
  });

  it('a chord kept in the page alone is stored at once and announced; its reset clears the key', async () => {
    vi.useFakeTimers();
    const onChange = vi.fn();
    const { hook, capture, kept } = setUp({ onChange });
    await capture(press('KeyM', { ctrl: true }));
    await act(() => hook.result.current.save());
    expect(kept()).toEqual(chord(['CONTROL'], 'KeyM'));
    expect(hook.result.current).toMatchObject({ current: chord(['CONTROL'], 'KeyM'), captured: null, saved: true, canReset: true });
    expect(onChange).toHaveBeenCalledTimes(1);
    act(() => vi.advanceTimersByTime(1999));
    expect(hook.result.current.saved).toBe(true);
    act(() => vi.advanceTimersByTime(1));
    expect(hook.result.current.saved).toBe(false);
    await act(() => hook.result.current.reset());
    expect(kept()).toBeNull();
    expect(hook.result.current).toMatchObject({ current: SHIFT_X, canReset: false });
    expect(onChange).toHaveBeenCalledTimes(2);
  });

  it.each<[string, unknown, string]>([
    ['an in-use refusal', 'Failed to register shortcut: HotKey already registered: ctrl+shift+KeyK', 'IN USE'],
    ['an "occupied" refusal', new Error('Key combination occupied'), 'IN USE'],
    ['another refusal', 'Invalid key code: F13', 'Invalid key code: F13'],
    ['a refusal without text', {}, 'Failed to register shortcut'],
  ])('%s stores nothing, keeps the chord in force and hands it to the host again', async (_name, refusal, shown) => {
    const register = vi.fn(async (c: { code: string }) => {
      if (c.code === 'KeyK') throw refusal;
    });
    const { hook, options, capture, kept } = setUp({ register, inUseText: 'IN USE' });
    await capture(press('KeyK', { ctrl: true, shift: true }));
    await act(() => hook.result.current.save());
    expect(hook.result.current).toMatchObject({ error: shown, current: ALT_Q, busy: false, saved: false });
    expect(options.store).not.toHaveBeenCalled();
    expect(kept()).toEqual(ALT_Q);
    expect(register.mock.calls.map(([c]) => c)).toEqual([
      { modifiers: ['CONTROL', 'SHIFT'], code: 'KeyK' },
      { modifiers: ['ALT'], code: 'KeyQ' },
    ]);
  });

  it('a refused reset keeps the stored chord, shows the host text or its own, and re-sends the chord in force', async () => {
    const register = vi.fn(async (c: { code: string }) => {
      if (c.code === 'KeyX') throw new Error('not text');
    });
    const { hook, options } = setUp({ register });
    await act(() => hook.result.current.reset());
    expect(hook.result.current).toMatchObject({ error: 'Failed to reset shortcut', current: ALT_Q });
    expect(options.clear).not.toHaveBeenCalled();
    expect(register.mock.calls.map(([c]) => c.code)).toEqual(['KeyX', 'KeyQ']);
  });

  it('one save at a time: a second save while the host answers sends nothing more', async () => {
    let answer!: () => void;
    const register = vi.fn(() => new Promise<void>((r) => (answer = r)));
    const { hook, capture, kept } = setUp({ register });
    await capture(press('KeyK', { ctrl: true }));
    let first!: Promise<void>;
    act(() => {
      first = hook.result.current.save();
    });
    expect(hook.result.current.busy).toBe(true);
    await act(() => hook.result.current.save());
    await act(() => hook.result.current.reset());
    expect(register).toHaveBeenCalledTimes(1);
    await act(async () => {
      answer();
      await first;
    });
    expect(kept()).toEqual(chord(['CONTROL'], 'KeyK'));
    expect(hook.result.current).toMatchObject({ busy: false, saved: true, error: null });
  });
});
