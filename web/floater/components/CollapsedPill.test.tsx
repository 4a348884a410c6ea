import { afterEach, describe, it, expect, vi } from 'vitest';
import { act, cleanup, render, fireEvent } from '@testing-library/react';
import { CollapsedPill, type CollapsedPillProps } from './CollapsedPill';

const base = (): CollapsedPillProps => ({
  generating: false,
  surgical: false,
  isRecording: false,
  paused: false,
  reportReady: false,
  levelsRef: { current: [] },
  onPointerDown: vi.fn(),
  onClick: vi.fn(),
  onMaximize: vi.fn(),
  onCopy: vi.fn(),
  onNewReport: vi.fn(),
});

afterEach(cleanup);

describe('collapsed pill', () => {
  it.each([
    [{}, 'ReadyClick to dictate · no enrollmentDRAG TO MOVE'],
    [{ paused: true }, 'PausedDRAG TO MOVE'],
    [{ generating: true, reportReady: true }, 'GeneratingDRAG TO MOVE'],
    [{ generating: true, surgical: true }, 'RegeneratingDRAG TO MOVE'],
    [{ reportReady: true }, 'CopyDRAG TO MOVE'],
    [{ isRecording: true }, 'DRAG TO MOVE'],
  ])('%j', (patch, text) => {
    const { container } = render(<CollapsedPill {...base()} {...patch} />);
    expect(container.querySelector('.collapsed-pill')!.textContent).toBe(text);
  });

  it.each([
    ['the clipboard took it', true, 'Copied'],
    ['both clipboard writes failed', false, 'Copy failed'],
  ])('the report buttons act without clicking the pill; copy when %s shows "%s" for 1800 ms', async (_name, ok, label) => {
    vi.useFakeTimers();
    const p = { ...base(), onCopy: vi.fn(async () => ok) };
    const { getByTitle, getByText, container } = render(<CollapsedPill {...p} reportReady />);
    expect(container.querySelector('.collapsed-pill')!.getAttribute('data-report')).toBe('true');
    fireEvent.click(getByTitle('Maximize report'));
    fireEvent.click(getByTitle('New report'));
    fireEvent.click(getByText('Copy'));
    await act(async () => {});
    expect([p.onMaximize, p.onNewReport, p.onCopy].map((f) => (f as ReturnType<typeof vi.fn>).mock.calls.length)).toEqual([1, 1, 1]);
    expect(p.onClick).not.toHaveBeenCalled();
    expect(container.textContent).toContain(label);
    if (!ok) expect(container.textContent).not.toContain('Copied');
    act(() => void vi.advanceTimersByTime(1800));
    expect(container.textContent).not.toContain(label);
    vi.useRealTimers();
  });
});
