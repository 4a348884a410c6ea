import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createReportEditing } from './editing';

describe('report editing', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function setup() {
    let text = 's0';
    const steps = vi.fn();
    const editing = createReportEditing({ getText: () => text, setText: (t) => (text = t), onHistoryChange: () => {}, onStep: steps });
    const edit = (next: string) => {
      const before = text;
      text = next;
      editing.noteChange(before);
    };
    return { editing, edit, steps, text: () => text };
  }

  it('keeps the last 50 states of 60 spaced edits; undo and redo walk them, each an edit to save', () => {
    const { editing, edit, steps, text } = setup();
    for (let i = 1; i <= 60; i++) {
      edit(`s${i}`);
      vi.advanceTimersByTime(600);
    }
    for (let i = 0; i < 60; i++) editing.undo();
    expect(text()).toBe('s10');
    expect(steps).toHaveBeenCalledTimes(50);
    editing.redo();
    expect(text()).toBe('s11');
  });

  it('edits within 500 ms make one undo step; undo settles a pending snapshot', () => {
    const { editing, edit, text } = setup();
    edit('a');
    vi.advanceTimersByTime(200);
    edit('ab');
    editing.undo();
    expect(text()).toBe('s0');
  });
});
