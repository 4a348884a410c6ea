import { describe, expect, it, vi, afterEach } from 'vitest';
import { act, render } from '@testing-library/react';
import { fillLevels } from './useAudioLevels';
import { barHeight, LevelBars } from './LevelBars';
import { ElapsedTimer, formatElapsed } from './ElapsedTimer';

afterEach(() => vi.useRealTimers());

describe('level meter', () => {
  const bins = Uint8Array.from({ length: 64 }, (_, i) => (i + 1) * 3);
  it.each([
    [24, 24, 0],
    [100, 64, 36],
  ])('%i bars over 64 bins: %i from the bins, %i at zero', (bars, fromBins, zeros) => {
    const levels = new Array(bars).fill(0.5);
    fillLevels(levels, bins);
    expect(levels.slice(0, fromBins)).toEqual(Array.from(bins.slice(0, fromBins), (b) => b / 255));
    expect(levels.slice(fromBins)).toEqual(new Array(zeros).fill(0));
  });

  it.each([
    [0, 26, 3, 3],
    [0.5, 26, 3, 13],
    [0.05, 26, 3, 3],
    [1, 40, 2, 40],
  ])('level %f x %f (min %f) draws %f px', (level, scale, min, px) => {
    expect(barHeight(level, scale, min)).toBe(px);
  });

  it('renders the bars at the minimum height while inactive', () => {
    const levelsRef = { current: [0.9, 0.9, 0.9] };
    const { container } = render(<LevelBars levelsRef={levelsRef} active={false} barCount={3} heightScale={26} className="bars" barClassName="bar" />);
    const bars = container.querySelectorAll('.bars > .bar');
    expect(bars).toHaveLength(3);
    bars.forEach((b) => expect((b as HTMLElement).style.height).toBe('3px'));
  });
});

describe('ElapsedTimer', () => {
  it.each([
    [0, '00:00'],
    [59, '00:59'],
    [60, '01:00'],
    [6005, '100:05'],
  ])('%i s shows %s', (s, text) => {
    expect(formatElapsed(s)).toBe(text);
  });

  it('counts while running, keeps the count when stopped, and resets on a new signal', () => {
    vi.useFakeTimers();
    const { container, rerender } = render(<ElapsedTimer running resetSignal={0} />);
    act(() => vi.advanceTimersByTime(61000));
    expect(container.textContent).toBe('01:01');
    rerender(<ElapsedTimer running={false} resetSignal={0} />);
    act(() => vi.advanceTimersByTime(5000));
    expect(container.textContent).toBe('01:01');
    rerender(<ElapsedTimer running={false} resetSignal={1} />);
    expect(container.textContent).toBe('00:00');
  });
});
