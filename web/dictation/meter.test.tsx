import { describe, expect, it, vi, afterEach } from 'vitest';
import { act, render, renderHook } from '@testing-library/react';
import { fillLevels, useAudioLevels } from './useAudioLevels';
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

describe('useAudioLevels', () => {
  function rig() {
    const contexts: Array<{ closed: number; connected: boolean }> = [];
    class FakeContext {
      rec = { closed: 0, connected: false };
      constructor() {
        contexts.push(this.rec);
      }
      createAnalyser() {
        return { fftSize: 0, smoothingTimeConstant: 0, frequencyBinCount: 64, getByteFrequencyData: (b: Uint8Array) => b.fill(255) };
      }
      createMediaStreamSource() {
        return { connect: () => (this.rec.connected = true) };
      }
      close() {
        this.rec.closed++;
        return Promise.resolve();
      }
    }
    const stream = () => {
      const track = { stopped: 0, stop() {
        this.stopped++;
      } };
      return { track, stream: { getTracks: () => [track] } as unknown as MediaStream };
    };
    vi.stubGlobal('AudioContext', FakeContext);
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => frames.push(cb));
    vi.stubGlobal('cancelAnimationFrame', () => {});
    return { contexts, stream, frames };
  }
  afterEach(() => vi.unstubAllGlobals());

  it('stops the tracks of the stream it opened, never of a stream it was given; closes its context each time', async () => {
    const { contexts, stream, frames } = rig();
    const own = stream();
    Object.defineProperty(navigator, 'mediaDevices', { configurable: true, value: { getUserMedia: async () => own.stream } });
    const { result, unmount } = renderHook(() => useAudioLevels(4));
    await act(() => result.current.startMeter());
    expect(result.current.isActive).toBe(true);
    frames.shift()!(0);
    expect(result.current.levelsRef.current).toEqual([1, 1, 1, 1]);
    act(() => result.current.stopMeter());
    expect([own.track.stopped, contexts[0]!.closed, result.current.isActive]).toEqual([1, 1, false]);
    expect(result.current.levelsRef.current).toEqual([0, 0, 0, 0]);

    const given = stream();
    act(() => result.current.startMeterWithStream(given.stream));
    // A new start ends the metering before it; unmounting ends this one, the stream stays live.
    unmount();
    expect([given.track.stopped, contexts[1]!.closed, contexts[1]!.connected]).toEqual([0, 1, true]);
    delete (navigator as unknown as Record<string, unknown>).mediaDevices;
  });

  it('a second start stops the first stream it owned', async () => {
    const { stream } = rig();
    const first = stream();
    const second = stream();
    const queue = [first.stream, second.stream];
    Object.defineProperty(navigator, 'mediaDevices', { configurable: true, value: { getUserMedia: async () => queue.shift() } });
    const { result, unmount } = renderHook(() => useAudioLevels(2));
    await act(() => result.current.startMeter());
    await act(() => result.current.startMeter());
    expect([first.track.stopped, second.track.stopped]).toEqual([1, 0]);
    unmount();
    expect(second.track.stopped).toBe(1);
    delete (navigator as unknown as Record<string, unknown>).mediaDevices;
  });
});
