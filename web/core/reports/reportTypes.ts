// Stored reports, their versions, the list form, and the stream's events and callbacks.

export interface ReportVersion {
  version_id: number;
  version_number: number;
  version_label: string | null;
  created_at: string;
  updated_at: string;
  restructure_report: string;
  findings: string;
  template_id: number | null;
  diagnosis_tags: string[] | null;
}

export interface Report {
  report_id: number;
  title: string | null;
  transcript: string;
  age: number | null;
  gender: string | null;
  created_at: string;
  updated_at: string;
  latest_version: ReportVersion;
}

export interface ReportListItem extends Report {
  id: string;
  study_name: string;
  order_id: string;
  patient_age: number | null;
  patient_gender: string | null;
  diagnostic_tags: string[] | null;
  status: string;
}

export interface Pagination {
  page?: number;
  page_size?: number;
  total: number;
  total_pages: number;
  has_next?: boolean;
  has_prev?: boolean;
}

export interface ReportList {
  reports: Report[];
  pagination: Pagination;
}

export interface VersionList {
  versions: ReportVersion[];
  total_versions: number;
}

export interface StreamEvent {
  event: string;
  data?: Record<string, unknown>;
  node?: string;
  message?: string;
}

type Data = Record<string, unknown>;

export interface StreamHandlers {
  onReportId: (reportId: number) => void;
  onNodeComplete: (node: string, data: Data) => void;
  onInterrupt: (data: Data) => void;
  onDone: (data: Data) => void;
  onError: (message: string | undefined) => void;
  onToken?: (node: string | undefined, content: unknown) => void;
  onObservationLine?: (data: Data) => void;
  onReportShell?: (data: Data) => void;
  onObservationsDone?: (data: Data) => void;
  onImpressionAdvice?: (data: Data) => void;
  onChangeAnalysis?: (data: Data) => void;
  onSectionComplete?: (data: Data) => void;
  onFullRebuildRedirect?: () => void;
  /** Aborted when the caller gives the stream up: it ends in the host, and no handler runs after. */
  signal?: AbortSignal;
}

/** A stored report as lists show it. */
export function toReportListItem(report: Report): ReportListItem {
  const title = report.title ?? '';
  const transcript = report.transcript ?? '';
  return {
    ...report,
    id: String(report.report_id),
    study_name: title || transcript.slice(0, 50) || 'Untitled',
    order_id: `ORD-${report.report_id}`,
    patient_age: report.age,
    patient_gender: report.gender,
    diagnostic_tags: report.latest_version?.diagnosis_tags ?? null,
    status: report.latest_version?.version_label || 'Draft',
  };
}
