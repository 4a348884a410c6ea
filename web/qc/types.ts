// The QC records that go over the wire and that the review keeps.

export const QC_MODALITIES = ['CT', 'MRI', 'XRAY', 'USG', 'NM', 'MAMMO', 'DEXA', 'Other'] as const;
export type QcModality = (typeof QC_MODALITIES)[number];

export interface QcPatientInfo {
  age?: number;
  gender?: 'M' | 'F' | 'Other';
  modality?: QcModality;
  study_name?: string;
  history: string;
  organs: string[];
}

export interface QcSection {
  name: string;
  body: string;
  changed: boolean;
}

export interface QcChangeAnalysis {
  change_type: string;
  execution_path: string;
  affected_sections: string[];
  reasoning?: string;
}

export interface QcEditResult {
  request_id: string;
  sections: QcSection[];
  extras: { change_type: string; execution_path: string; reason?: string };
  diagnosis_tags: string[] | null;
  critic_passed: boolean;
  critic_issues: string[];
  escalated_to_full: boolean;
}

export interface QcIteration {
  index: number;
  correction: string;
  request_id: string | null;
  change_type: string | null;
  execution_path: string | null;
  committed_sections: QcSection[];
  rejected_section_names: string[];
  timestamp: string;
}

export interface QcSaveRequest {
  request_id: string;
  patient_info: QcPatientInfo;
  source_report: string;
  original_source_report: string;
  edit_dictation: string;
  edited_report: string;
  edited_sections: QcSection[];
  rejected_sections: string[];
  iterations: QcIteration[];
  diagnosis_tags: string[] | null;
  change_type: string | null;
  execution_path: string | null;
  critic_passed: boolean;
  critic_issues: string[];
  escalated_to_full: boolean;
}

export interface QcStats {
  total: number;
  this_week: number;
  passed: number;
  by_change_type: Record<string, number>;
}

export interface QcHistoryItem {
  id: number | string;
  created_at: string;
  patient_info?: QcPatientInfo;
  change_type: string | null;
  execution_path: string | null;
  critic_passed: boolean;
  rejected_count: number;
}

export interface QcHistoryList {
  items: QcHistoryItem[];
  total: number;
}

export interface QcEditRequest {
  patient_info: QcPatientInfo;
  source_report: string;
  correction: string;
}

export interface QcEditHandlers {
  onRequestId?: (requestId: string) => void;
  onChangeAnalysis?: (analysis: QcChangeAnalysis) => void;
  /** The event's whole data object; `section` names the section just finished. */
  onSectionComplete?: (data: { section: string } & Record<string, unknown>) => void;
  onDone: (result: QcEditResult) => void;
  onError: (message: string) => void;
  /** Aborted when the review gives the stream up: it ends in the host, and no handler runs after. */
  signal?: AbortSignal;
}

/** Parsed sections: header name (capitals) -> body. */
export type QcParsedSections = Record<string, string>;

export interface DiffRun {
  kind: 'eq' | 'ins' | 'del';
  text: string;
}
