// What the pipeline's stream events do to the case, for Generate and for both resumes after an
// interrupt. Only a Generate run reveals the report line by line and names the matched template;
// a resume shows the final text as it comes.
import type { StreamHandlers } from '../../core/reports';
import type { GeneratedReport } from '../state/floaterStore';
import type { ReportPanelState } from '../report/panelStore';
import type { Extracted } from './interrupts';
import type { Reveal } from './reveal';

export type Data = Record<string, unknown>;

export const obj = (v: unknown): Data | undefined => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Data) : undefined);
const knownStudy = (v: unknown) => (typeof v === 'string' && v !== '' && v.toLowerCase() !== 'not mentioned' ? v : null);
// The nodes whose `template` is merged into the current report.
const TEMPLATE_NODES = new Set(['select_template', 'hitl_template', 'template_gen']);

/** What the extractor node tells of the patient and study, kept where known; its metadata. */
function readExtractor(data: Data, extracted: Extracted): Data | undefined {
  const meta = obj(data.patient_metadata);
  if (typeof meta?.age === 'number' && meta.age !== 0) extracted.age = meta.age;
  if (typeof meta?.gender === 'string' && meta.gender !== '' && meta.gender !== '*') extracted.gender = meta.gender;
  const study = knownStudy(obj(data.template)?.mod_study_name);
  if (study !== null) extracted.studyName = study;
  return meta;
}

/** One stream's run: `generate`, or a resume after the template panel or the details form. */
export interface Run {
  id: number;
  kind: 'generate' | 'template' | 'details';
  extracted: Extracted;
  /** The report id the stream named (Generate only). */
  reportId: number | null;
  /** The stream ended as it should: with "done", or with an interrupt waiting for the user. */
  complete: boolean;
  /** The save of the shown text after "done" (Generate only). */
  afterDone: Promise<void>;
}

export const newRunRecord = (id: number, kind: Run['kind'], extracted: Extracted): Run => ({
  id,
  kind,
  extracted,
  reportId: null,
  complete: false,
  afterDone: Promise.resolve(),
});

/** The controller's side of the handlers. */
export interface RunPort {
  /** No newer run took over: this run's events still count. */
  live: (run: Run) => boolean;
  updateStage: (node: string) => void;
  setReport: (fn: (r: GeneratedReport | null) => GeneratedReport | null) => void;
  currentReportId: () => number | null;
  panel: (patch: Partial<ReportPanelState>) => void;
  reveal: Reveal;
  /** The pipeline's final text, normalised; the case's baseline from now on. */
  finalText: (raw: string) => string;
  showText: (text: string) => void;
  showInterrupt: (data: Data, reportId: number | null, extracted: Extracted) => void;
  templateAutoMatched: (reportId: number, template: Data) => void;
  /** "done" named a stored report. */
  done: (run: Run, reportId: number) => void;
  streamError: (run: Run, message: string | undefined) => void;
  emitGenerated: () => void;
}

export function streamHandlers(run: Run, port: RunPort): StreamHandlers {
  const live = () => port.live(run);
  const generate = run.kind === 'generate';
  const { extracted } = run;

  const handlers: StreamHandlers = {
    onReportId(id) {
      if (!generate || !live()) return;
      run.reportId = id;
      port.setReport((r) => ({ ...(r ?? { status: 'generating' }), report_id: id }));
    },
    onToken() {},
    onNodeComplete(node, data) {
      if (!live()) return;
      port.updateStage(node);
      const template = obj(data.template);
      if (node === 'extractor') {
        if (generate) {
          const meta = readExtractor(data, extracted);
          if (extracted.gender !== null && extracted.studyName !== null) {
            port.setReport((r) => ({
              ...(r ?? {}),
              report_id: run.reportId ?? r?.report_id ?? 0,
              patient_metadata: meta as GeneratedReport['patient_metadata'],
              template: template as GeneratedReport['template'],
              status: 'generating',
            }));
          }
        } else if (run.kind === 'details') {
          const meta = readExtractor(data, extracted);
          port.setReport((r) =>
            r
              ? {
                  ...r,
                  patient_metadata: meta ? { ...(r.patient_metadata ?? {}), ...meta } : r.patient_metadata,
                  template: template ? { ...(r.template ?? {}), ...template } : r.template,
                }
              : r,
          );
        }
      } else if (TEMPLATE_NODES.has(node) && template) {
        port.setReport((r) => (r ? { ...r, template: { ...(r.template ?? {}), ...(template as GeneratedReport['template']) } } : r));
        if (generate && node === 'select_template' && run.reportId !== null) port.templateAutoMatched(run.reportId, template);
      } else if (node === 'format_and_store' && typeof data.restructure_report === 'string') {
        const text = port.finalText(data.restructure_report);
        if (generate) port.reveal.finalText(text);
        else port.showText(text);
      }
    },
    onInterrupt(data) {
      if (!live()) return;
      run.complete = true;
      port.showInterrupt(data, generate ? run.reportId : port.currentReportId(), extracted);
    },
    onDone(data) {
      if (!live()) return;
      run.complete = true;
      const id = typeof data.report_id === 'number' && data.report_id !== 0 ? data.report_id : null;
      if (id !== null) port.done(run, id);
      port.emitGenerated();
    },
    onError(message) {
      if (!live()) return;
      port.streamError(run, message);
    },
  };
  if (!generate) return handlers;

  // The progressive reveal: the report's shell, its observation lines, then impression and advice.
  const prose = (data: Data) => (typeof data.prose === 'string' ? data.prose : '');
  return {
    ...handlers,
    onReportShell(data) {
      if (!live()) return;
      port.panel({ progressiveLoading: false, shellPhase: true, loadingSection: 'observation' });
      port.updateStage('report_shell');
      port.reveal.shell(prose(data));
    },
    onObservationLine(data) {
      if (!live()) return;
      const content = typeof data.content === 'string' ? data.content.trim() : '';
      if (content === '') return;
      port.panel({ loadingSection: null });
      port.reveal.observationLine(content);
    },
    onObservationsDone(data) {
      if (!live()) return;
      port.panel({ loadingSection: 'impression' });
      port.updateStage('observations_done');
      port.reveal.observationsDone(prose(data));
    },
    onImpressionAdvice(data) {
      if (!live()) return;
      port.panel({ loadingSection: null });
      port.updateStage('impression_advice');
      port.reveal.impressionAdvice(prose(data));
    },
  };
}

/**
 * Handlers that keep every event back, in order, until `ready` settles, then pass them on as
 * they come. `opened` resolves once the held events have been handed over.
 */
export function holdUntil(handlers: StreamHandlers, ready: Promise<unknown>): { handlers: StreamHandlers; opened: Promise<void> } {
  let open = false;
  const held: Array<() => void> = [];
  const run = (call: () => void) => {
    try {
      call();
    } catch (err) {
      console.error('Failed to handle SSE event:', err);
    }
  };
  const opened = ready.then(
    () => undefined,
    () => undefined,
  ).then(() => {
    open = true;
    for (const call of held.splice(0)) run(call);
  });
  const wrapped: Record<string, unknown> = {};
  for (const [name, fn] of Object.entries(handlers)) {
    if (typeof fn !== 'function') continue;
    wrapped[name] = (...args: unknown[]) => {
      const call = () => (fn as (...a: unknown[]) => void)(...args);
      if (open) call();
      else held.push(call);
    };
  }
  return { handlers: wrapped as unknown as StreamHandlers, opened };
}
