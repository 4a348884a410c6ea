// The floater page's own state, one store per floater window. The window's mode lives here with
// the case (transcript, current report, report text) so that every part of the page reads the
// same values; nothing is persisted.
import { create } from 'zustand';
import type { Point } from '../window/geometry';

export type FloaterMode = 'collapsed' | 'expanded' | 'report';
export type FloaterAnimation = 'expand-from-collapsed' | 'panel-enter' | 'panel-exit' | null;
export type InsertionTarget = 'transcript' | 'report';
export type PanelTab = 'report' | 'dictation';

export interface GeneratedReport {
  report_id: number;
  status?: string;
  patient_metadata?: { age?: number | null; gender?: string | null };
  template?: { id?: number; name?: string; mod_study_name?: string; selector_confidence?: number; template_name?: string };
  restructure_report?: string;
}

export interface FloaterState {
  mode: FloaterMode;
  animation: FloaterAnimation;
  /** Where the report panel is centred, in CSS pixels of the report-mode window. */
  anchor: Point | null;

  transcript: string;
  transcriptCaret: number;
  /** The transcript as it was when the current report was last generated from it. */
  reportSourceText: string;
  currentReport: GeneratedReport | null;
  reportText: string;
  generating: boolean;
  /** A surgical regeneration is running (labels read "Regenerating"). */
  surgical: boolean;
  stageLabel: string;
  /** The normalised final text of the last generation; edits and regenerations since (for copy). */
  baselineText: string;
  editCount: number;
  regenerationCount: number;
  /** An interrupt of the pipeline waiting for the user; the page then shows only its overlay. */
  pendingInterrupt: unknown | null;

  insertionTarget: InsertionTarget;
  reportCaret: number;
  /** Bumped when dictation put text into the report: the editor puts its caret back at `reportCaret`. */
  reportCaretRestore: number;
  panelTab: PanelTab;
  recordingStartedAt: number;
  recordedInCase: boolean;
  recordedSinceLoad: boolean;
  /** Bumped by next case so the elapsed timer starts again. */
  caseSerial: number;

  set: (patch: Partial<FloaterState> | ((s: FloaterState) => Partial<FloaterState>)) => void;
}

export const initialFloaterState = {
  mode: 'collapsed' as FloaterMode,
  animation: null as FloaterAnimation,
  anchor: null as Point | null,
  transcript: '',
  transcriptCaret: 0,
  reportSourceText: '',
  currentReport: null as GeneratedReport | null,
  reportText: '',
  generating: false,
  surgical: false,
  stageLabel: '',
  baselineText: '',
  editCount: 0,
  regenerationCount: 0,
  pendingInterrupt: null as unknown | null,
  insertionTarget: 'transcript' as InsertionTarget,
  reportCaret: 0,
  reportCaretRestore: 0,
  panelTab: 'report' as PanelTab,
  recordingStartedAt: 0,
  recordedInCase: false,
  recordedSinceLoad: false,
  caseSerial: 0,
};

export function createFloaterStore() {
  return create<FloaterState>((set) => ({
    ...initialFloaterState,
    set: (patch) => set(patch),
  }));
}

export type FloaterStore = ReturnType<typeof createFloaterStore>;

export const useFloaterStore = createFloaterStore();

/** A report exists and can be reopened (neither dictation nor generation runs). */
export const hasReport = (s: Pick<FloaterState, 'currentReport'>): boolean => s.currentReport !== null;
