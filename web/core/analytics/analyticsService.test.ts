import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createAnalyticsService, type AnalyticsService } from './analyticsService';

describe('analyticsService', () => {
  let posts: Array<{ url: string; init: RequestInit; events: Record<string, unknown>[] }>;
  let svc: AnalyticsService;
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date('2026-03-04T05:06:07.089Z'));
    posts = [];
    svc = createAnalyticsService({
      collectorUrl: 'http://collector.test/',
      uuid: () => 'session-1',
      fetch: (async (url: string, init: RequestInit) => {
        posts.push({ url, init, events: JSON.parse(init.body as string).events });
        return new Response(null, { status: 204 });
      }) as never,
    });
  });
  afterEach(() => {
    svc.dispose();
    vi.useRealTimers();
  });

  it('fields in order, no token, report_id null for 0 and study_type null when empty', () => {
    svc.setUserId('uid-1');
    svc.reportSaved(0, true);
    svc.recordingStarted();
    svc.reportCopied(12, 0, 0, 'MRI Brain');
    svc.flush();
    expect(posts).toHaveLength(1);
    expect(posts[0].url).toBe('http://collector.test/api/v1/events/batch');
    expect(posts[0].init.headers).toEqual({ 'Content-Type': 'application/json' });
    const [saved, started, copied] = posts[0].events;
    expect(Object.keys(saved)).toEqual(['user_id', 'report_id', 'session_id', 'study_type', 'event_type', 'phase', 'payload', 'timestamp', 'pipeline_version']);
    expect(saved).toEqual({
      user_id: 'uid-1',
      report_id: null,
      session_id: 'session-1',
      study_type: null,
      event_type: 'report_saved',
      phase: 'session',
      payload: { report_id: 0, is_new_version: true },
      timestamp: '2026-03-04T05:06:07.089Z',
      pipeline_version: 'v3',
    });
    expect(started.payload).toEqual({});
    expect(started.study_type).toBeNull();
    expect(copied).toMatchObject({
      report_id: 12,
      study_type: 'MRI Brain',
      payload: { report_id: 12, edit_count: 0, regen_count: 0, edit_ratio: 0, zero_touch: true, study_type: 'MRI Brain' },
    });
  });

  it('49 events wait for the 5 s tick; the 50th sends all 50 at once', () => {
    for (let i = 0; i < 49; i++) svc.transcriptReceived(i);
    vi.advanceTimersByTime(4999);
    expect(posts).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(posts.map((p) => p.events.length)).toEqual([49]);
    for (let i = 0; i < 50; i++) svc.sessionStarted();
    expect(posts.map((p) => p.events.length)).toEqual([49, 50]);
    vi.advanceTimersByTime(5000);
    expect(posts).toHaveLength(2);
  });

  it('hiding the page and unloading flush with keepalive; a failed send does not requeue', async () => {
    const failing = createAnalyticsService({ uuid: () => 's', fetch: (async () => Promise.reject(new TypeError('Failed to fetch'))) as never });
    failing.newReportStarted();
    failing.flush();
    await Promise.resolve();
    expect(failing.queueLength).toBe(0);
    failing.dispose();

    svc.interruptShown(3, 'template');
    const hidden = vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
    document.dispatchEvent(new Event('visibilitychange'));
    hidden.mockRestore();
    svc.interruptCancelled(3, 'template');
    window.dispatchEvent(new Event('beforeunload'));
    expect(posts.map((p) => [p.events[0].event_type, p.init.keepalive])).toEqual([
      ['interrupt_shown', true],
      ['interrupt_cancelled', true],
    ]);
  });

  it.each<[string, (s: AnalyticsService) => void, string, string, Record<string, unknown>]>([
    ['recordingStopped', (s) => s.recordingStopped(1500, 42, 'CT'), 'recording_stopped', 'stt', { duration_ms: 1500, transcript_char_count: 42, study_type: 'CT' }],
    ['reportGenerationCompleted', (s) => s.reportGenerationCompleted(5, 900, 'CT', 3, true), 'report_generation_completed', 'generation', { report_id: 5, latency_ms: 900, study_type: 'CT', template_id: 3, template_auto_matched: true }],
    ['reportGenerationError', (s) => s.reportGenerationError(5, 'timeout'), 'pipeline_error', 'generation', { report_id: 5, error_type: 'timeout' }],
    ['templateManuallySelected', (s) => s.templateManuallySelected(5, 1, 2, 'B', 'dropdown'), 'template_manually_selected', 'template_selection', { report_id: 5, original_template_id: 1, selected_template_id: 2, selected_template_name: 'B', selection_method: 'dropdown' }],
    ['validationFeedback', (s) => s.validationFeedback(5, 'laterality', 'c1', 'helpful'), 'validation_feedback', 'validation', { report_id: 5, agent_name: 'laterality', card_id: 'c1', feedback: 'helpful' }],
    ['reportRegenerated', (s) => s.reportRegenerated(5, 'instruction'), 'report_regenerated', 'regeneration', { report_id: 5, regen_type: 'instruction' }],
    ['enqueueRaw', (s) => s.enqueueRaw('dictation_timing', 'stt', { metric: 'cold_start', ms: 812 }), 'dictation_timing', 'stt', { metric: 'cold_start', ms: 812 }],
  ])('%s', (_n, record, eventType, phase, payload) => {
    record(svc);
    svc.flush();
    expect(posts[0].events[0]).toMatchObject({ event_type: eventType, phase, payload });
  });
});
