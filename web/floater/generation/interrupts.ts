// The two questions the pipeline can stop on: which template to use, and the patient details it
// could not find. Pure helpers for their panels.
import type { TemplateListItem, TemplatePage, PageQuery } from '../../core/services';

export interface TemplateSelectionInterrupt {
  type: 'template_selection_input';
  reportId: number;
  filteredTemplates: Array<{ id: number; name: string }>;
  studyName: string;
  message: string;
  selectorConfidence: number;
  selectorReasoning: string;
}

export interface MissingDetailsInterrupt {
  type: 'age_gender_study_input';
  reportId: number;
  missingFields: string[];
  currentTranscript: string;
  extractedAge: number | null;
  extractedGender: string | null;
  extractedStudyName: string | null;
}

export type PendingInterrupt = TemplateSelectionInterrupt | MissingDetailsInterrupt;

export interface Extracted {
  age: number | null;
  gender: string | null;
  studyName: string | null;
}

const text = (v: unknown) => (typeof v === 'string' ? v : '');

/** The pending interrupt an "interrupt" event asks for. */
export function readInterrupt(data: Record<string, unknown>, reportId: number, transcript: string, extracted: Extracted): PendingInterrupt {
  const d = (data.interrupt_data ?? {}) as Record<string, unknown>;
  if (d.type === 'template_selection_input') {
    return {
      type: 'template_selection_input',
      reportId,
      filteredTemplates: Array.isArray(d.filtered_templates) ? (d.filtered_templates as Array<{ id: number; name: string }>) : [],
      studyName: text(d.study_name),
      message: text(d.message),
      selectorConfidence: typeof d.selector_confidence === 'number' ? d.selector_confidence : 0,
      selectorReasoning: text(d.selector_reasoning),
    };
  }
  return {
    type: 'age_gender_study_input',
    reportId,
    missingFields: Array.isArray(d.missing_fields) ? (d.missing_fields as string[]) : [],
    currentTranscript: typeof d.current_transcript === 'string' ? d.current_transcript : transcript,
    extractedAge: extracted.age,
    extractedGender: extracted.gender,
    extractedStudyName: extracted.studyName,
  };
}

/** The match figure of the suggestion at `rank` (0 for the best). */
export function matchPercent(confidence: number, rank: number): number {
  return Math.max(50, Math.round(confidence * 100) - 13 * rank);
}

/** The transcript the details resume sends: the answers first, then what was dictated. */
export function detailsSentence(gender: string, studyName: string, currentTranscript: string): string {
  return `Patient is ${gender}. Study: ${studyName}. ${currentTranscript}`;
}

export interface TemplateChoice {
  id: number;
  name: string;
  studyName: string | null;
  modality: string | null;
}

export interface TemplateSource {
  getTemplates: () => Promise<TemplateListItem[]>;
  getSystemTemplates: (q?: PageQuery) => Promise<TemplatePage>;
}

export const SYSTEM_TEMPLATE_PAGE_SIZE = 100;

/** Every template the user may use: their own first, then the system ones, without repeats. */
export async function loadAllTemplates(source: TemplateSource): Promise<TemplateChoice[]> {
  const own = await source.getTemplates();
  const system: TemplateListItem[] = [];
  for (let page = 1; ; page++) {
    const answer = await source.getSystemTemplates({ page, page_size: SYSTEM_TEMPLATE_PAGE_SIZE, is_active: true });
    system.push(...answer.items);
    // An empty page also ends it, so a wrong total cannot loop for ever.
    if (system.length >= (answer.total ?? 0) || answer.items.length === 0) break;
  }
  const seen = new Set<number>();
  const out: TemplateChoice[] = [];
  for (const t of [...own, ...system]) {
    if (seen.has(t.id)) continue;
    seen.add(t.id);
    out.push({ id: t.id, name: t.name, studyName: t.study_name ?? null, modality: t.modality ?? null });
  }
  return out;
}

export const MANUAL_SEARCH_LIMIT = 8;

/** The manual column's hits: the text as typed, in the name, study name or modality. */
export function searchTemplates(list: readonly TemplateChoice[], query: string): TemplateChoice[] {
  const q = query.toLowerCase();
  return list
    .filter((t) => [t.name, t.studyName, t.modality].some((field) => (field ?? '').toLowerCase().includes(q)))
    .slice(0, MANUAL_SEARCH_LIMIT);
}
