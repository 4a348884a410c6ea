import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// The module keeps its holds and pending tracks: each case gets a fresh one.
async function load() {
  vi.resetModules();
  return import('./trackRelease');
}

function track(failing = false) {
  const t = {
    enabled: true,
    stops: 0,
    stop() {
      t.stops += 1;
      if (failing) throw new Error('gone');
    },
  };
  return t;
}
const asTracks = (ts: ReturnType<typeof track>[]) => ts as unknown as MediaStreamTrack[];

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('releaseTracks', () => {
  it('without a hold: "now" stops at once, "next-task" mutes now and stops a task later', async () => {
    const { releaseTracks } = await load();
    const a = track();
    releaseTracks(asTracks([a]));
    expect([a.enabled, a.stops]).toEqual([false, 1]);
    const b = track();
    releaseTracks(asTracks([b]), 'next-task');
    expect([b.enabled, b.stops]).toEqual([false, 0]);
    await vi.advanceTimersToNextTimerAsync();
    expect(b.stops).toBe(1);
  });

  it('while held, tracks stay muted; at the last hold\'s end they stop one a task, a failing stop no obstacle', async () => {
    const { releaseTracks, holdTrackRelease } = await load();
    const first = holdTrackRelease();
    const second = holdTrackRelease();
    const [a, b, c] = [track(true), track(), track()];
    releaseTracks(asTracks([a, b]));
    releaseTracks(asTracks([c]), 'next-task');
    await vi.advanceTimersByTimeAsync(1000);
    expect([a, b, c].map((t) => [t.enabled, t.stops])).toEqual([[false, 0], [false, 0], [false, 0]]);
    first();
    first();
    await vi.advanceTimersByTimeAsync(1000);
    expect(a.stops + b.stops + c.stops).toBe(0);
    second();
    expect(a.stops).toBe(0);
    await vi.advanceTimersToNextTimerAsync();
    expect([a.stops, b.stops, c.stops]).toEqual([1, 0, 0]);
    await vi.advanceTimersToNextTimerAsync();
    expect([a.stops, b.stops, c.stops]).toEqual([1, 1, 0]);
    await vi.advanceTimersToNextTimerAsync();
    expect([a.stops, b.stops, c.stops]).toEqual([1, 1, 1]);
  });

  it('a hold never ended still lets the tracks go after the bound, once', async () => {
    const { releaseTracks, holdTrackRelease, TRACK_RELEASE_BOUND_MS } = await load();
    const end = holdTrackRelease();
    const a = track();
    releaseTracks(asTracks([a]));
    await vi.advanceTimersByTimeAsync(TRACK_RELEASE_BOUND_MS - 1);
    expect(a.stops).toBe(0);
    await vi.advanceTimersByTimeAsync(10);
    expect(a.stops).toBe(1);
    end();
    await vi.advanceTimersByTimeAsync(10);
    expect(a.stops).toBe(1);
  });
});
