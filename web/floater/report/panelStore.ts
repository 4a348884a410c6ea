// What the report panel shows beside the report text: the placeholder and skeleton state of a
// running generation, the versions, the validation results and the history flags. One per floater.
import { create } from 'zustand';
import type { LoadingSection } from '../generation/reveal';
import type { TemplateChoice } from '../generation/interrupts';
import type { AgentOutput } from '../../core/validation';

export interface ReportVersionEntry {
  version_id: number;
  version_number: number;
  created_at: string;
  content: string;
}

export interface ReportPanelState {
  progressiveLoading: boolean;
  shellPhase: boolean;
  loadingSection: LoadingSection;
  versions: ReportVersionEntry[];
  /** The `version_id` of an older version being looked at; null shows the latest. */
  viewingVersionId: number | null;
  validationResults: AgentOutput[];
  validating: boolean;
  canUndo: boolean;
  canRedo: boolean;
  /** The header's template list. */
  templates: TemplateChoice[];
  /** One line in the panel when the shown report is incomplete or not stored. */
  notice: string | null;
  set: (patch: Partial<ReportPanelState>) => void;
}

export const initialPanelState = {
  progressiveLoading: false,
  shellPhase: false,
  loadingSection: null as LoadingSection,
  versions: [] as ReportVersionEntry[],
  viewingVersionId: null as number | null,
  validationResults: [] as AgentOutput[],
  validating: false,
  canUndo: false,
  canRedo: false,
  templates: [] as TemplateChoice[],
  notice: null as string | null,
};

export function createReportPanelStore() {
  return create<ReportPanelState>((set) => ({ ...initialPanelState, set: (patch) => set(patch) }));
}

export type ReportPanelStore = ReturnType<typeof createReportPanelStore>;

/** The version the panel shows: the one being looked at, else the highest. */
export function shownVersion(s: Pick<ReportPanelState, 'versions' | 'viewingVersionId'>): ReportVersionEntry | null {
  if (s.versions.length === 0) return null;
  if (s.viewingVersionId !== null) {
    const v = s.versions.find((x) => x.version_id === s.viewingVersionId);
    if (v) return v;
  }
  return s.versions[s.versions.length - 1];
}

/** Viewing an older version: the text is read-only. */
export const viewingOld = (s: Pick<ReportPanelState, 'viewingVersionId'>) => s.viewingVersionId !== null;
