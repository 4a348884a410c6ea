import { describe, it, expect, vi, beforeEach, afterEach } from 'vitest';
import { createTapTimer } from './altTaps';

describe('Alt taps', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(1_000_000);
  });
  afterEach(() => vi.useRealTimers());

  /** Taps at the given offsets (ms from the first); answers what ran, with its time. */
  function play(offsets: number[], tail = 1000) {
    const log: string[] = [];
    const start = Date.now();
    const t = createTapTimer({
      onTapStart: () => log.push(`start@${Date.now() - start}`),
      onTapStop: () => log.push(`stop@${Date.now() - start}`),
    });
    let at = 0;
    for (const o of offsets) {
      vi.advanceTimersByTime(o - at);
      at = o;
      t.tap();
    }
    vi.advanceTimersByTime(tail);
    return log;
  }

  it.each([
    ['two taps 300 ms apart start', [0, 300], ['start@300']],
    ['a lone tap stops 350 ms after it', [0], ['stop@350']],
    ['a duplicate 40 ms apart counts once', [0, 40], ['stop@350']],
    ['a duplicate of the second tap does not stop', [0, 300, 340], ['start@300']],
    ['a tap 200 ms after a double tap is a new first tap', [0, 300, 500], ['start@300', 'stop@850']],
    ['taps 350 ms apart are two singles', [0, 350], ['stop@350', 'stop@700']],
    ['double tap, then two more taps within 350 ms start again', [0, 200, 500, 700], ['start@200', 'start@700']],
  ])('%s', (_name, offsets, expected) => expect(play(offsets)).toEqual(expected));
});
