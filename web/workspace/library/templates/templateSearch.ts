// What the template list's search matches and how it reaches the complete list of a tab.
import type { TemplateListItem, TemplatePage, PageQuery } from '../../../core/services';
import { fetchAllPages } from '../paging';

export type TemplateTab = 'my_templates' | 'system_templates';

export const TEMPLATE_PAGE_SIZE = 12;
export const FULL_LIST_PAGE_SIZE = 100;

/** Name, study name or modality containing the text, any case. */
export function matchTemplates(items: readonly TemplateListItem[], search: string): TemplateListItem[] {
  const q = search.toLowerCase();
  return items.filter((t) => [t.name, t.study_name, t.modality].some((f) => (f ?? '').toLowerCase().includes(q)));
}

export interface TemplateSource {
  getTemplates(): Promise<TemplateListItem[]>;
  getSystemTemplates(q?: PageQuery): Promise<TemplatePage>;
}

/** Every active template of the tab. */
export function fetchCompleteList(source: TemplateSource, tab: TemplateTab): Promise<TemplateListItem[]> {
  if (tab === 'my_templates') return source.getTemplates();
  return fetchAllPages((page) => source.getSystemTemplates({ page, page_size: FULL_LIST_PAGE_SIZE, is_active: true }), FULL_LIST_PAGE_SIZE);
}

/** The card's study line: modality and study joined, else whichever exists. */
export function studyLine(t: Pick<TemplateListItem, 'modality' | 'study_name'>): string {
  const parts = [t.modality, t.study_name].filter((p): p is string => !!p);
  return parts.length ? parts.join(' • ') : 'No study assigned';
}
