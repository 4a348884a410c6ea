import { describe, it, expect, vi, beforeEach, afterEach } from 'vitest';
import { createTapTimer } from './altTaps';

describe('Alt taps', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(1_000_000);
  });
  afterEach(() => vi.useRealTimers());

  /** Deliveries [offset, source]: the hook's ("hook") and a window's own (its label). */
  function playFrom(deliveries: Array<[number, string]>, tail = 1500) {
    const log: string[] = [];
    const start = Date.now();
    const t = createTapTimer({
      onTapStart: () => log.push(`start@${Date.now() - start}`),
      onTapStop: () => log.push(`stop@${Date.now() - start}`),
    });
    let at = 0;
    for (const [o, source] of deliveries) {
      vi.advanceTimersByTime(o - at);
      at = o;
      t.tap(source);
    }
    vi.advanceTimersByTime(tail);
    return log;
  }

  const H = 'hook';
  const F = 'floater';
  it.each<[string, Array<[number, string]>, string[]]>([
    ['two taps 300 ms apart start', [[0, H], [300, H]], ['start@300']],
    ['a lone tap stops 350 ms after it', [[0, H]], ['stop@350']],
    ["the page's copy 40 ms after the hook's counts once", [[0, H], [40, F]], ['stop@350']],
    ['a copy of the second tap does not stop', [[0, H], [300, H], [340, F]], ['start@300']],
    ['a tap 200 ms after a double tap is a new first tap', [[0, H], [300, H], [500, H]], ['start@300', 'stop@850']],
    ['taps 350 ms apart are two singles', [[0, H], [350, H]], ['stop@350', 'stop@700']],
    ['double tap, then two more taps within 350 ms start again', [[0, H], [200, H], [500, H], [700, H]], ['start@200', 'start@700']],
    // Two taps sent 150 ms apart that a busy machine delivers 62 ms apart.
    ['two taps of one source close together are a double tap', [[0, H], [4, F], [62, H], [62, F]], ['start@62']],
    // Two taps 150 ms apart, each from both sources, the page's copies late on a busy machine.
    ['the late copy of the second tap does not stop', [[0, 'hook'], [40, 'floater'], [150, 'hook'], [400, 'floater']], ['start@150']],
    ['the late copy of the first tap does not start alone', [[0, 'hook'], [120, 'floater'], [150, 'hook'], [300, 'floater']], ['start@150']],
    ['copies after both taps', [[0, 'hook'], [150, 'hook'], [500, 'floater'], [650, 'floater']], ['start@150']],
    ['the page first, the hook late', [[0, 'floater'], [100, 'hook'], [150, 'floater'], [280, 'hook']], ['start@150']],
    ['a lone tap and its late copy stop once', [[0, 'hook'], [600, 'floater']], ['stop@350']],
    ['the hook alone double-taps', [[0, 'hook'], [150, 'hook']], ['start@150']],
    ['the page alone double-taps', [[0, 'floater'], [150, 'floater']], ['start@150']],
    ['a copy after a second is a tap of its own', [[0, 'hook'], [1100, 'floater']], ['stop@350', 'stop@1450']],
  ])('%s', (_name, deliveries, expected) => expect(playFrom(deliveries)).toEqual(expected));
});
