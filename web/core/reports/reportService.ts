// The one page service for reports: stored reports and versions over the API client, and the
// report pipeline's event streams, which the host reads and relays on a channel.
import { apiClient } from '../services/apiClient';
import { HostChannel, invokeCommand } from '../bridge';
import { runHostStream } from './sseStream';
import type { Report, ReportList, ReportVersion, StreamEvent, StreamHandlers, VersionList } from './reportTypes';

export { STREAM_WATCHDOG_INTERVAL_MS, STREAM_IDLE_LIMIT_MS } from './sseStream';

type Api = Pick<typeof apiClient, 'get' | 'post' | 'put' | 'delete' | 'getBaseUrl' | 'getFirebaseToken'>;

export interface ReportServiceDeps {
  api?: Api;
  invoke?: (command: string, args: Record<string, unknown>) => Promise<unknown>;
  createChannel?: () => { onmessage: (message: StreamEvent) => void; toJSON(): string };
  now?: () => number;
}

export function createReportService(deps: ReportServiceDeps = {}) {
  const api = (): Api => deps.api ?? apiClient;
  const invoke = deps.invoke ?? invokeCommand;
  const createChannel = deps.createChannel ?? (() => new HostChannel<StreamEvent>());
  const now = deps.now ?? (() => Date.now());

  /** Logs a failed REST call with its own text and hands the error on. */
  async function logged<T>(text: string, run: () => Promise<T>): Promise<T> {
    try {
      return await run();
    } catch (err) {
      console.error(text, err);
      throw err;
    }
  }

  const service = {
    baseEndpoint: '/api/v3/report-generation',
    legacyBaseEndpoint: '/api/v2/report-generation',
    reportsEndpoint: '/api/v2/reports',
    regenerationEndpoint: '/api/v2/report-regeneration',
    v3RegenerationEndpoint: '/api/v3/report-regeneration',

    generateReport(transcript: string, userId: string): Promise<unknown> {
      return logged('Failed to generate report:', () =>
        api().post(`${service.baseEndpoint}/generate-report`, { transcript_text: transcript, report_id: 0, user_id: userId }),
      );
    },

    resumeReportGeneration(reportId: number, templateId: number, templateName: string): Promise<unknown> {
      return logged('Failed to resume report generation:', () =>
        api().post(`${service.legacyBaseEndpoint}/resume-generate-report/`, {
          report_id: reportId,
          template_id: templateId,
          template_name: templateName,
        }),
      );
    },

    resumeAgeGenderStudy(reportId: number, transcript: string, userId: string): Promise<unknown> {
      return logged('Failed to resume age/gender/study:', () =>
        api().post(`${service.baseEndpoint}/resume-age-gender-study/`, {
          report_id: reportId,
          updated_transcript: transcript,
          user_id: userId,
        }),
      );
    },

    regenerateReport(instruction: string, reportId: number, userId: string, templateId: number | null): Promise<{ restructure_report: string }> {
      return logged('Failed to regenerate report:', () =>
        api().post<{ restructure_report: string }>(`${service.regenerationEndpoint}/regenerate-report`, {
          user_input: instruction,
          report_id: reportId,
          user_id: userId,
          template_id: templateId,
        }),
      );
    },

    listReports(params: { page?: number; page_size?: number } = {}): Promise<ReportList> {
      return logged('Failed to list reports:', () => {
        const query = new URLSearchParams();
        if (params.page) query.set('page', String(params.page));
        if (params.page_size) query.set('page_size', String(params.page_size));
        const qs = query.toString();
        return api().get<ReportList>(qs ? `${service.reportsEndpoint}?${qs}` : service.reportsEndpoint);
      });
    },

    getReportById(id: number | string): Promise<Report> {
      return logged('Failed to get report:', () => api().get<Report>(`${service.reportsEndpoint}/${id}`));
    },

    createReport(body: Record<string, unknown>): Promise<unknown> {
      return logged('Failed to create report:', () => api().post(service.reportsEndpoint, body));
    },

    updateReport(id: number | string, body: { restructure_report: string }): Promise<unknown> {
      return logged('Failed to update report:', () => api().put(`${service.reportsEndpoint}/${id}`, body));
    },

    deleteReport(id: number | string): Promise<void> {
      return logged('Failed to delete report:', async () => {
        await api().delete(`${service.reportsEndpoint}/${id}`);
      });
    },

    getReportVersions(id: number | string, limit = 5): Promise<VersionList> {
      return logged('Failed to get report versions:', () =>
        api().get<VersionList>(`${service.reportsEndpoint}/${id}/versions?limit=${limit}`),
      );
    },

    createNewVersion(id: number | string, body: { restructure_report: string }): Promise<ReportVersion> {
      return logged('Failed to create new version:', () => api().post<ReportVersion>(`${service.reportsEndpoint}/${id}/versions`, body));
    },

    // ---- streams ---------------------------------------------------------------------------

    generateReportStream(transcript: string, userId: string, handlers: StreamHandlers): Promise<void> {
      return service._streamSSE(`${service.baseEndpoint}/generate-report-stream`, { transcript_text: transcript, report_id: 0, user_id: userId }, handlers);
    },

    resumeAgeGenderStudyStream(reportId: number, updatedTranscript: string, handlers: StreamHandlers): Promise<void> {
      return service._streamSSE(`${service.baseEndpoint}/resume-age-gender-study-stream`, { report_id: reportId, updated_transcript: updatedTranscript }, handlers);
    },

    /** `templateId` -1 asks the back-end to build a structure, 0 opens a blank report. */
    resumeTemplateSelectionStream(reportId: number, templateId: number, handlers: StreamHandlers): Promise<void> {
      return service._streamSSE(`${service.baseEndpoint}/resume-template-selection-stream`, { report_id: reportId, selected_template_id: templateId }, handlers);
    },

    regenerateReportStream(instruction: string, reportId: number, userId: string, templateId: number | null, handlers: StreamHandlers): Promise<void> {
      return service._streamSSE(
        `${service.regenerationEndpoint}/regenerate-report-stream`,
        { user_input: instruction, report_id: reportId, user_id: userId, template_id: templateId },
        handlers,
      );
    },

    surgicalRegenerateStream(instruction: string, reportId: number, userId: string, handlers: StreamHandlers): Promise<void> {
      return service._streamSSE(`${service.v3RegenerationEndpoint}/surgical-regenerate-stream`, { user_input: instruction, report_id: reportId, user_id: userId }, handlers);
    },

    fullRegenerateStream(reportId: number, userId: string, templateId: number | null, handlers: StreamHandlers): Promise<void> {
      return service._streamSSE(`${service.v3RegenerationEndpoint}/full-regenerate-stream`, { report_id: reportId, user_id: userId, template_id: templateId }, handlers);
    },

    /**
     * Runs one stream through the host. Resolves once it has ended in any way; rejects only
     * when the host call fails. The caller gets at most one terminal callback, and nothing after.
     */
    _streamSSE(path: string, body: unknown, handlers: StreamHandlers): Promise<void> {
      return runHostStream(
        { api: api(), invoke, createChannel, now },
        {
          path,
          body,
          signal: handlers.signal,
          onError: (message) => handlers.onError(message),
          log: {
            timedOut: ['[SSE] Stream timed out (no events for 4min) for', path],
            endedEarly: ['[SSE] Stream ended without done event for', path],
            handlerFailed: 'Failed to handle SSE event:',
          },
          dispatch: (e, data) => {
            switch (e.event) {
              case 'report_id':
                handlers.onReportId(data.report_id as number);
                break;
              case 'node_complete':
                handlers.onNodeComplete(e.node as string, data);
                break;
              case 'token':
                handlers.onToken?.(data.node as string | undefined, data.content);
                break;
              case 'observation_line':
                handlers.onObservationLine?.(data);
                break;
              case 'report_shell':
                handlers.onReportShell?.(data);
                break;
              case 'observations_done':
                handlers.onObservationsDone?.(data);
                break;
              case 'impression_advice':
                handlers.onImpressionAdvice?.(data);
                break;
              case 'change_analysis':
                handlers.onChangeAnalysis?.(data);
                break;
              case 'section_complete':
                handlers.onSectionComplete?.(data);
                break;
              case 'full_rebuild_redirect':
                handlers.onFullRebuildRedirect?.();
                break;
              case 'interrupt':
                return () => handlers.onInterrupt(data);
              case 'done':
                return () => handlers.onDone(data);
              case 'error':
                return () => handlers.onError(e.message);
              default:
                break;
            }
          },
        },
      );
    },
  };
  return service;
}

export type ReportService = ReturnType<typeof createReportService>;

export const reportService = createReportService();
