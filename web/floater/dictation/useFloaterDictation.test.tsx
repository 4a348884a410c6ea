import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, renderHook } from '@testing-library/react';
import { useFloaterDictation } from './useFloaterDictation';
import { createFloaterStore } from '../state/floaterStore';
import { createFloaterSession } from '../session/floaterSession';
import type { RecordingStateEvent, TranscriptEvent } from '../../dictation/types';

function fakeService({ canPause = true } = {}) {
  const t = new Set<(e: TranscriptEvent) => void>();
  const s = new Set<(e: RecordingStateEvent) => void>();
  let full = '';
  let paused = false;
  return {
    initialize: vi.fn(async () => {}),
    startRecording: vi.fn(async () => s.forEach((f) => f({ isRecording: true }))),
    stopRecording: vi.fn(async () => {
      s.forEach((f) => f({ isRecording: false }));
      return full;
    }),
    pauseRecording: vi.fn(() => {
      if (!canPause) return false;
      paused = true;
      s.forEach((f) => f({ isRecording: false }));
      return true;
    }),
    resumeRecording: vi.fn(() => false),
    canResume: vi.fn(() => paused),
    prewarm: vi.fn(async () => true),
    cancelPrewarm: vi.fn(),
    setFullTranscript: vi.fn((text: string) => (full = text)),
    resetTranscript: vi.fn(() => (full = '')),
    getFullTranscript: () => full,
    getInterimTranscript: () => '',
    onTranscript: (f: (e: TranscriptEvent) => void) => (t.add(f), () => t.delete(f)),
    onError: () => () => {},
    onStateChange: (f: (e: RecordingStateEvent) => void) => (s.add(f), () => s.delete(f)),
    final(text: string) {
      full = text;
      t.forEach((f) => f({ transcript: text, isFinal: true, confidence: 1 }));
    },
    partial(text: string) {
      t.forEach((f) => f({ transcript: text, isFinal: false, confidence: 1 }));
    },
  };
}

function setUp(opts: { canPause?: boolean } = {}) {
  const store = createFloaterStore();
  const invoke = vi.fn(async () => null);
  const session = createFloaterSession({ store, modes: { invoke, readWindow: async () => Promise.reject(new Error('none')), analytics: { newReportStarted: vi.fn() } } });
  const { modes } = session;
  const service = fakeService(opts);
  const hook = renderHook(() => useFloaterDictation({ session, userId: 'u1', service: service as never, invoke, prewarmEnabled: false }));
  return { store, modes, service, hook, state: () => store.getState() };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('final text in the floater', () => {
  it('after a generated report, new dictation at the end joins with "; "', async () => {
    const t = setUp();
    t.state().set({ mode: 'expanded', transcript: 'CT brain normal', transcriptCaret: 15, reportSourceText: 'CT brain normal' });
    await act(async () => void (await t.hook.result.current.toggleRecord()));
    expect(t.service.setFullTranscript).toHaveBeenCalledWith('CT brain normal');
    await act(async () => t.service.final('CT brain normal add impression'));
    expect(t.state()).toMatchObject({ transcript: 'CT brain normal; add impression', transcriptCaret: 31 });
  });

  it('lands between two words with one space on each side', async () => {
    const t = setUp();
    t.state().set({ mode: 'expanded', transcript: 'left kidney', transcriptCaret: 4 });
    await act(async () => void (await t.hook.result.current.toggleRecord()));
    await act(async () => t.service.final('left kidney lower pole'));
    expect(t.state().transcript).toBe('left lower pole kidney');
  });

  it('a rewritten transcript gives the part after the common prefix, not a cut at the old length', async () => {
    const t = setUp();
    t.state().set({ mode: 'expanded' });
    await act(async () => void (await t.hook.result.current.toggleRecord()));
    await act(async () => t.service.final('mild effusion seen'));
    expect(t.state().transcript).toBe('mild effusion seen');
    // A recovery replaces the text with a shorter one that diverges inside a word.
    await act(async () => t.service.final('mild effusions noted'));
    expect(t.state().transcript).toBe('mild effusion seen effusions noted');
  });

  it('in report mode after a click into the report, text goes into the report and is logged in the transcript', async () => {
    const t = setUp();
    t.state().set({ mode: 'report', transcript: 'src', reportSourceText: 'src', reportText: 'IMPRESSION:\nNormal.', insertionTarget: 'report', reportCaret: 11, currentReport: { report_id: 1 } });
    await act(async () => void (await t.hook.result.current.toggleRecordInReport()));
    expect(t.state().transcriptCaret).toBe(3);
    await act(async () => t.service.final('src nothing acute'));
    expect(t.state()).toMatchObject({ reportText: 'IMPRESSION: nothing acute\nNormal.', reportCaret: 25, transcript: 'src; nothing acute' });
  });

  it('a stop without a warm pause commits the visible interim text before the full stop', async () => {
    const t = setUp({ canPause: false });
    t.state().set({ mode: 'expanded', transcript: 'liver' });
    await act(async () => t.hook.result.current.tapStart());
    expect(t.service.startRecording).toHaveBeenCalled();
    await act(async () => t.service.partial(' is normal '));
    await act(async () => t.hook.result.current.tapStop());
    expect(t.state().transcript).toBe('liver is normal');
    expect(t.service.stopRecording).toHaveBeenCalledOnce();
    // The full stop answers the service's text, which holds no more than what was committed.
    await act(async () => t.service.final('liver is normal'));
    expect(t.state().transcript).toBe('liver is normal');
  });

  it('next case clears what the session heard', async () => {
    const t = setUp();
    t.state().set({ mode: 'expanded' });
    await act(async () => void (await t.hook.result.current.toggleRecord()));
    await act(async () => t.service.final('one'));
    await act(async () => void (await t.modes.nextCase()));
    expect(t.service.resetTranscript).toHaveBeenCalled();
    expect(t.state()).toMatchObject({ transcript: '', mode: 'collapsed' });
  });
});
