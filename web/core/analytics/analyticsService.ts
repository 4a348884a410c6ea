// Usage events, queued per window and posted in batches to the collector. No token, no retry:
// a lost batch is simply lost.
import { config } from '../config';

export interface AnalyticsEvent {
  user_id: string;
  report_id: number | null;
  session_id: string;
  study_type: string | null;
  event_type: string;
  phase: string;
  payload: Record<string, unknown>;
  timestamp: string;
  pipeline_version: 'v3';
}

export const FLUSH_INTERVAL_MS = 5000;
export const BATCH_THRESHOLD = 50;

export interface AnalyticsDeps {
  collectorUrl?: string;
  fetch?: typeof fetch;
  target?: Window;
  doc?: Document;
  now?: () => Date;
  uuid?: () => string;
}

// Absent arguments are left out of the payload.
const compact = (o: Record<string, unknown>) => {
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(o)) if (v !== undefined) out[k] = v;
  return out;
};

export function createAnalyticsService(deps: AnalyticsDeps = {}) {
  const base = (deps.collectorUrl ?? config.collectorUrl).replace(/\/+$/, '');
  const send = deps.fetch ?? ((input: RequestInfo | URL, init?: RequestInit) => globalThis.fetch(input, init));
  const now = deps.now ?? (() => new Date());
  const sessionId = (deps.uuid ?? (() => crypto.randomUUID()))();
  const target = deps.target ?? window;
  const doc = deps.doc ?? document;
  let queue: AnalyticsEvent[] = [];
  let userId = '';

  function flush(keepalive = false): void {
    if (queue.length === 0) return;
    const events = queue;
    queue = [];
    try {
      send(`${base}/api/v1/events/batch`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ events }),
        keepalive,
      }).catch(() => {});
    } catch {
      // The batch is dropped.
    }
  }

  function enqueue(eventType: string, phase: string, payload: Record<string, unknown> = {}): void {
    const p = compact(payload);
    const reportId = p.report_id;
    const studyType = p.study_type;
    queue.push({
      user_id: userId,
      report_id: typeof reportId === 'number' && reportId !== 0 ? reportId : null,
      session_id: sessionId,
      study_type: typeof studyType === 'string' && studyType !== '' ? studyType : null,
      event_type: eventType,
      phase,
      payload: p,
      timestamp: now().toISOString(),
      pipeline_version: 'v3',
    });
    if (queue.length >= BATCH_THRESHOLD) flush();
  }

  const timer = setInterval(() => flush(), FLUSH_INTERVAL_MS);
  const onUnload = () => flush(true);
  const onVisibility = () => {
    if (doc.visibilityState === 'hidden') flush(true);
  };
  target.addEventListener('beforeunload', onUnload);
  doc.addEventListener('visibilitychange', onVisibility);

  return {
    get sessionId() {
      return sessionId;
    },
    get queueLength() {
      return queue.length;
    },
    setUserId(id: string) {
      userId = id;
    },
    flush: () => flush(),
    enqueueRaw: (eventType: string, phase: string, payload: Record<string, unknown> = {}) => enqueue(eventType, phase, payload),

    recordingStarted: (studyType?: string) => enqueue('recording_started', 'stt', { study_type: studyType }),
    recordingStopped: (durationMs: number, transcriptCharCount: number, studyType?: string) =>
      enqueue('recording_stopped', 'stt', { duration_ms: durationMs, transcript_char_count: transcriptCharCount, study_type: studyType }),
    transcriptReceived: (charCount: number, studyType?: string) =>
      enqueue('transcript_received', 'stt', { char_count: charCount, study_type: studyType }),
    reportGenerationStarted: (reportId?: number, studyType?: string) =>
      enqueue('report_generation_started', 'generation', { report_id: reportId, study_type: studyType }),
    reportGenerationCompleted: (reportId: number | undefined, latencyMs: number, studyType?: string, templateId?: number | null, templateAutoMatched?: boolean) =>
      enqueue('report_generation_completed', 'generation', {
        report_id: reportId,
        latency_ms: latencyMs,
        study_type: studyType,
        template_id: templateId,
        template_auto_matched: templateAutoMatched,
      }),
    reportGenerationError: (reportId: number | undefined, errorType: string) =>
      enqueue('pipeline_error', 'generation', { report_id: reportId, error_type: errorType }),
    templateAutoMatched: (reportId: number | undefined, templateId: number | null | undefined, templateName?: string, confidence?: number, studyType?: string) =>
      enqueue('template_auto_matched', 'template_selection', {
        report_id: reportId,
        template_id: templateId,
        template_name: templateName,
        confidence,
        study_type: studyType,
      }),
    templateManuallySelected: (
      reportId: number | undefined,
      originalTemplateId: number | null | undefined,
      selectedTemplateId: number | null | undefined,
      selectedTemplateName?: string,
      selectionMethod?: string,
      studyType?: string,
    ) =>
      enqueue('template_manually_selected', 'template_selection', {
        report_id: reportId,
        original_template_id: originalTemplateId,
        selected_template_id: selectedTemplateId,
        selected_template_name: selectedTemplateName,
        selection_method: selectionMethod,
        study_type: studyType,
      }),
    reportCopied: (reportId: number | undefined, editCount: number, regenCount: number, studyType?: string, editRatio?: number) =>
      enqueue('report_copied', 'session', {
        report_id: reportId,
        edit_count: editCount,
        regen_count: regenCount,
        edit_ratio: editRatio ?? 0,
        zero_touch: editCount === 0 && regenCount === 0,
        study_type: studyType,
      }),
    reportSaved: (reportId: number | undefined, isNewVersion: boolean) =>
      enqueue('report_saved', 'session', { report_id: reportId, is_new_version: isNewVersion }),
    reportRegenerated: (reportId: number | undefined, regenType: string, studyType?: string) =>
      enqueue('report_regenerated', 'regeneration', { report_id: reportId, regen_type: regenType, study_type: studyType }),
    validationFlagActedOn: (reportId: number | undefined, agentName: string, actionType: string) =>
      enqueue('validation_flag_acted_on', 'validation', { report_id: reportId, agent_name: agentName, action_type: actionType }),
    validationFlagIgnored: (reportId: number | undefined, agentName: string) =>
      enqueue('validation_flag_ignored', 'validation', { report_id: reportId, agent_name: agentName }),
    validationFeedback: (reportId: number | undefined, agentName: string, cardId: string, feedback: string) =>
      enqueue('validation_feedback', 'validation', { report_id: reportId, agent_name: agentName, card_id: cardId, feedback }),
    sessionStarted: () => enqueue('session_started', 'session', {}),
    interruptShown: (reportId: number | undefined, interruptType: string) =>
      enqueue('interrupt_shown', 'generation', { report_id: reportId, interrupt_type: interruptType }),
    interruptCancelled: (reportId: number | undefined, interruptType: string) =>
      enqueue('interrupt_cancelled', 'generation', { report_id: reportId, interrupt_type: interruptType }),
    newReportStarted: () => enqueue('new_report_started', 'session', {}),

    /** Stops the timer and the page hooks (tests and hot reload). */
    dispose() {
      clearInterval(timer);
      target.removeEventListener('beforeunload', onUnload);
      doc.removeEventListener('visibilitychange', onVisibility);
    },
  };
}

export type AnalyticsService = ReturnType<typeof createAnalyticsService>;

export const analyticsService: AnalyticsService = createAnalyticsService();
