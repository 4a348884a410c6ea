import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, renderHook } from '@testing-library/react';
import { useDictation } from './useDictation';
import type { DictationError, RecordingStateEvent, TranscriptEvent } from './types';

function fakeService() {
  const subs = { t: new Set<(e: TranscriptEvent) => void>(), e: new Set<(e: DictationError) => void>(), s: new Set<(e: RecordingStateEvent) => void>() };
  let full = '';
  let paused = false;
  const svc = {
    initialize: vi.fn(async () => {}),
    startRecording: vi.fn(async () => subs.s.forEach((f) => f({ isRecording: true }))),
    stopRecording: vi.fn(async () => full),
    pauseRecording: vi.fn(() => (paused = true)),
    resumeRecording: vi.fn(() => {
      const ok = paused;
      paused = false;
      return ok;
    }),
    canResume: vi.fn(() => paused),
    prewarm: vi.fn(async () => true),
    getFullTranscript: () => full,
    getInterimTranscript: () => '',
    onTranscript: (f: (e: TranscriptEvent) => void) => (subs.t.add(f), () => subs.t.delete(f)),
    onError: (f: (e: DictationError) => void) => (subs.e.add(f), () => subs.e.delete(f)),
    onStateChange: (f: (e: RecordingStateEvent) => void) => (subs.s.add(f), () => subs.s.delete(f)),
    final(text: string) {
      full = text;
      subs.t.forEach((f) => f({ transcript: text, isFinal: true, confidence: 0.95 }));
    },
    partial(text: string) {
      subs.t.forEach((f) => f({ transcript: text, isFinal: false, confidence: 0.8 }));
    },
    error(code: DictationError['code']) {
      subs.e.forEach((f) => f({ code, message: 'x' }));
    },
    subs,
  };
  return svc;
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const metrics = () => ({ firstInterim: vi.fn(), firstFinal: vi.fn() });

describe('useDictation', () => {
  it('initialises once per user id, again for another user; starts optimistic and counts; pause keeps, resume continues, start resets', async () => {
    const svc = fakeService();
    const { result, rerender } = renderHook((p: { userId: string }) => useDictation({ userId: p.userId, service: svc, metrics: metrics() }), {
      initialProps: { userId: '' },
    });
    expect(svc.initialize).not.toHaveBeenCalled();
    rerender({ userId: 'u1' });
    await act(async () => {});
    rerender({ userId: 'u1' });
    await act(async () => {});
    expect(svc.initialize.mock.calls).toEqual([['u1']]);
    rerender({ userId: 'u2' });
    await act(async () => {});
    expect(svc.initialize.mock.calls).toEqual([['u1'], ['u2']]);
    expect(result.current.isInitialized).toBe(true);

    await act(() => result.current.startRecording());
    expect(result.current.isRecording).toBe(true);
    act(() => vi.advanceTimersByTime(3000));
    expect(result.current.duration).toBe(3);
    act(() => {
      expect(result.current.pauseRecording()).toBe(true);
    });
    act(() => vi.advanceTimersByTime(5000));
    expect([result.current.isRecording, result.current.duration]).toEqual([false, 3]);
    act(() => {
      expect(result.current.resumeRecording()).toBe(true);
    });
    act(() => vi.advanceTimersByTime(2000));
    expect([result.current.isRecording, result.current.duration]).toEqual([true, 5]);
    await act(() => result.current.startRecording());
    expect(result.current.duration).toBe(0);
    expect(result.current.error).toBeNull();
  });

  it('a stop sets the text and reports it; a cancel empties both texts and reports nothing', async () => {
    const svc = fakeService();
    const onRecordingComplete = vi.fn();
    const onTranscriptUpdate = vi.fn();
    const m = metrics();
    const { result } = renderHook(() => useDictation({ userId: 'u', service: svc, metrics: m, onRecordingComplete, onTranscriptUpdate }));
    await act(() => result.current.startRecording());
    act(() => svc.partial('no acute'));
    act(() => svc.partial('no acute findings'));
    expect(result.current.interimTranscript).toBe('no acute findings');
    act(() => svc.final('No acute findings '));
    expect([result.current.transcript, result.current.interimTranscript]).toEqual(['No acute findings ', '']);
    expect(m.firstInterim).toHaveBeenCalledTimes(2); // the recorder itself keeps only the first
    expect(onTranscriptUpdate).toHaveBeenLastCalledWith('No acute findings ', '');
    await act(async () => {
      expect(await result.current.stopRecording()).toBe('No acute findings ');
    });
    expect(result.current.transcript).toBe('No acute findings ');
    expect(onRecordingComplete).toHaveBeenCalledWith('No acute findings ');

    await act(() => result.current.startRecording());
    act(() => svc.final('Other '));
    await act(() => result.current.cancelRecording());
    expect([result.current.transcript, result.current.interimTranscript, result.current.duration, result.current.isRecording]).toEqual(['', '', 0, false]);
    expect(onRecordingComplete).toHaveBeenCalledTimes(1);
  });

  it('keeps the error it is told, survives failing services and follows the state events', async () => {
    const svc = fakeService();
    svc.stopRecording.mockRejectedValueOnce(new Error('boom'));
    const { result, unmount } = renderHook(() => useDictation({ userId: 'u', service: svc, metrics: metrics() }));
    await act(() => result.current.startRecording());
    act(() => svc.error('CONNECTION_LOST'));
    expect(result.current.error).toEqual({ code: 'CONNECTION_LOST', message: 'x' });
    act(() => svc.subs.s.forEach((f) => f({ isRecording: false })));
    expect(result.current.isRecording).toBe(false);
    act(() => svc.final('kept '));
    await act(async () => {
      expect(await result.current.stopRecording()).toBe('kept ');
    });
    unmount();
    expect(svc.subs.t.size + svc.subs.e.size + svc.subs.s.size).toBe(0);
  });

  it('a start during the initialisation in flight waits for it; a stop lets the next start through', async () => {
    const svc = fakeService();
    let release!: () => void;
    svc.initialize.mockImplementationOnce(() => new Promise<void>((r) => (release = r)));
    const { result } = renderHook(() => useDictation({ userId: 'u', service: svc, metrics: metrics() }));
    expect(svc.initialize).toHaveBeenCalledTimes(1);
    let started!: Promise<void>;
    act(() => {
      started = result.current.startRecording();
    });
    await act(async () => {
      await Promise.resolve();
    });
    expect(svc.startRecording).not.toHaveBeenCalled();
    await act(async () => {
      release();
      await started;
    });
    expect(svc.initialize).toHaveBeenCalledTimes(1);
    expect(svc.startRecording).toHaveBeenCalledTimes(1);

    // A start still connecting, a stop, then a new start: the new one reaches the service.
    let connect!: () => void;
    svc.startRecording.mockImplementationOnce(() => new Promise<void>((r) => (connect = r)));
    let slow!: Promise<void>;
    await act(async () => {
      slow = result.current.startRecording();
      await Promise.resolve();
    });
    await act(() => result.current.stopRecording());
    let again!: Promise<void>;
    await act(async () => {
      again = result.current.startRecording();
      await Promise.resolve();
    });
    expect(svc.startRecording).toHaveBeenCalledTimes(3);
    await act(async () => {
      connect();
      await Promise.all([slow, again]);
    });
  });

  it('tells the user what the service reports, through the notifications when the page has them', async () => {
    const svc = fakeService();
    const shown: string[] = [];
    const { NotificationProvider } = await import('../core/components');
    const toast = (await import('react-hot-toast')).default;
    const spy = vi.spyOn(toast, 'custom').mockImplementation(((_: unknown) => {
      shown.push('toast');
      return 'id';
    }) as never);
    const onError = vi.fn();
    const { result } = renderHook(() => useDictation({ userId: 'u', service: svc, metrics: metrics(), onError }), {
      wrapper: ({ children }) => <NotificationProvider>{children}</NotificationProvider>,
    });
    await act(() => result.current.startRecording());
    act(() => svc.error('RECORDING_START_FAILED'));
    expect(result.current.error).toEqual({ code: 'RECORDING_START_FAILED', message: 'x' });
    expect(shown).toEqual(['toast']);
    expect(onError).toHaveBeenCalledTimes(1);
    // A new start clears it.
    await act(() => result.current.startRecording());
    expect(result.current.error).toBeNull();
    spy.mockRestore();
  });

  it('stops the service when unmounted while recording or warm-paused, not when idle', async () => {
    const svc = fakeService();
    const first = renderHook(() => useDictation({ userId: 'u', service: svc, metrics: metrics() }));
    first.unmount();
    expect(svc.stopRecording).not.toHaveBeenCalled();
    const second = renderHook(() => useDictation({ userId: 'u', service: svc, metrics: metrics() }));
    await act(() => second.result.current.startRecording());
    second.unmount();
    expect(svc.stopRecording).toHaveBeenCalledTimes(1);
    const third = renderHook(() => useDictation({ userId: 'u', service: svc, metrics: metrics() }));
    await act(() => third.result.current.startRecording());
    act(() => {
      third.result.current.pauseRecording();
    });
    third.unmount();
    expect(svc.stopRecording).toHaveBeenCalledTimes(2);
  });

  it('initialises again when the service has ended its session since (a sign-out and back)', async () => {
    const svc = Object.assign(fakeService(), { isReady: vi.fn(() => true) });
    const { result } = renderHook(() => useDictation({ userId: 'u', service: svc, metrics: metrics() }));
    await act(async () => {});
    await act(() => result.current.startRecording());
    expect(svc.initialize).toHaveBeenCalledTimes(1);
    svc.isReady.mockReturnValue(false);
    await act(() => result.current.stopRecording());
    await act(() => result.current.startRecording());
    expect(svc.initialize).toHaveBeenCalledTimes(2);
  });
});
