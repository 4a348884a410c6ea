// The QC back-end: four REST calls through the API client (failures passed on unchanged) and the
// edit stream, read through the host like every report stream.
import { apiClient } from '../../core/services';
import { HostChannel, invokeCommand } from '../../core/bridge';
import { runHostStream, type HostStreamDeps, type StreamEvent } from '../../core/reports';
import type { QcChangeAnalysis, QcEditHandlers, QcEditRequest, QcEditResult, QcHistoryList, QcSaveRequest, QcStats } from '../types';

type Api = Pick<typeof apiClient, 'get' | 'post' | 'getBaseUrl' | 'getFirebaseToken'>;

export interface QcReviewServiceDeps {
  api?: Api;
  invoke?: HostStreamDeps['invoke'];
  createChannel?: HostStreamDeps['createChannel'];
  now?: () => number;
}

export function createQcReviewService(deps: QcReviewServiceDeps = {}) {
  const api = (): Api => deps.api ?? apiClient;
  const invoke = deps.invoke ?? invokeCommand;
  const createChannel = deps.createChannel ?? (() => new HostChannel<StreamEvent>());
  const now = deps.now ?? (() => Date.now());

  const service = {
    basePath: '/api/v5/qc-review',

    parseSourceReport(sourceReport: string): Promise<{ sections: Array<{ name: string } & Record<string, unknown>> }> {
      return api().post(`${service.basePath}/parse-report`, { source_report: sourceReport });
    },

    saveReview(request: QcSaveRequest): Promise<{ id: number | string }> {
      return api().post(`${service.basePath}/save`, request);
    },

    listHistory(page = 1, pageSize = 20): Promise<QcHistoryList> {
      return api().get(`${service.basePath}/history?page=${page}&page_size=${pageSize}`);
    },

    getStats(): Promise<QcStats> {
      return api().get(`${service.basePath}/stats`);
    },

    /** Resolves once the stream has ended in any way; rejects only when the host call fails. */
    editReportStream(request: QcEditRequest, handlers: QcEditHandlers): Promise<void> {
      return runHostStream(
        { api: api(), invoke, createChannel, now },
        {
          path: `${service.basePath}/edit-report-stream`,
          body: request,
          signal: handlers.signal,
          onError: (message) => handlers.onError(message),
          log: {
            timedOut: ['[QC SSE] Stream timed out (no events for 4min)'],
            endedEarly: ['[QC SSE] Stream ended without done event'],
            handlerFailed: '[QC SSE] Failed to handle event:',
          },
          dispatch: (e, data) => {
            switch (e.event) {
              case 'request_id':
                handlers.onRequestId?.(data.request_id as string);
                break;
              case 'change_analysis':
                handlers.onChangeAnalysis?.(data as unknown as QcChangeAnalysis);
                break;
              case 'section_complete':
                handlers.onSectionComplete?.(data as { section: string });
                break;
              case 'done':
                return () => handlers.onDone(data as unknown as QcEditResult);
              case 'error':
                return () => handlers.onError(e.message ? e.message : 'Unknown SSE error');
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

export type QcReviewService = ReturnType<typeof createQcReviewService>;

export const qcReviewService = createQcReviewService();
