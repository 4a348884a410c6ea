// The templates a report can be switched to: the user's active ones, then the system ones page
// by page; the first of two entries with one id is kept.
import type { ReportsServices } from './services';

export interface TemplateChoice {
  id: number;
  name: string;
  modality: string | null;
}

const SYSTEM_PAGE = 100;

export async function loadTemplateChoices(templates: ReportsServices['templates']): Promise<TemplateChoice[]> {
  const seen = new Set<number>();
  const out: TemplateChoice[] = [];
  const add = (items: ReadonlyArray<{ id: number; name: string; modality: string | null }>) => {
    for (const t of items) {
      if (seen.has(t.id)) continue;
      seen.add(t.id);
      out.push({ id: t.id, name: t.name, modality: t.modality ?? null });
    }
  };
  add(await templates.getTemplates());
  for (let page = 1; ; page++) {
    const p = await templates.getSystemTemplates({ page, page_size: SYSTEM_PAGE, is_active: true });
    add(p.items);
    if (p.items.length < SYSTEM_PAGE || page >= p.total_pages) return out;
  }
}
