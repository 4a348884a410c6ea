// Report templates under "/api/v2/templates".
import { apiClient as defaultClient, type ApiClient } from './apiClient';
import { unwrapRecord } from './records';
import {
  convertSlateToBackendFormat,
  convertStructureToSlate,
  type BackendStructure,
  type EditorStructure,
} from './templateStructure';

const BASE = '/api/v2/templates';
const PAGE_SIZE = 100;

export interface StudyRef {
  study_name: string;
  modality: string;
}

export interface BackendTemplate {
  id: number;
  user_id: string | null;
  name: string;
  study_fk: number | null;
  study: StudyRef | null;
  referring_physician_fk?: number | null;
  structure: unknown;
  description: string;
  is_default: boolean;
  is_system_template: boolean;
  is_active: boolean;
  created_at: string;
  updated_at: string;
  protocol: string | null;
}

export interface Template extends Omit<BackendTemplate, 'structure' | 'referring_physician_fk'> {
  referring_physician_fk: number | null;
  structure: EditorStructure;
}

export interface TemplateListItem {
  id: number;
  name: string;
  study_fk: number | null;
  study_name: string | null;
  modality: string | null;
  is_default: boolean;
  is_system_template: boolean;
  created_at: string;
}

export interface TemplatePage {
  items: TemplateListItem[];
  total: number;
  page: number;
  page_size: number;
  total_pages: number;
}

export interface PageQuery {
  page?: number;
  page_size?: number;
  is_active?: boolean;
}

export interface TemplateBody {
  name?: string;
  study_fk?: number | null;
  description?: string;
  protocol?: string | null;
  structure?: EditorStructure;
  referring_physician_fk?: number | null;
  [key: string]: unknown;
}

interface ListAnswer {
  templates: BackendTemplate[];
  pagination: { total: number; page: number; page_size: number; total_pages: number };
}

export function pageQuery(q: PageQuery = {}): string {
  const parts: string[] = [];
  if (q.page !== undefined) parts.push(`page=${q.page}`);
  if (q.page_size !== undefined) parts.push(`page_size=${q.page_size}`);
  if (q.is_active !== undefined) parts.push(`is_active=${q.is_active ? 'true' : 'false'}`);
  return parts.length ? `?${parts.join('&')}` : '';
}

export function toTemplate(raw: BackendTemplate): Template {
  return {
    ...raw,
    referring_physician_fk: raw.referring_physician_fk ?? null,
    structure: convertStructureToSlate(raw.structure),
  };
}

export function toListItem(raw: BackendTemplate): TemplateListItem {
  return {
    id: raw.id,
    name: raw.name,
    study_fk: raw.study_fk,
    study_name: raw.study?.study_name ?? null,
    modality: raw.study?.modality ?? null,
    is_default: raw.is_default,
    is_system_template: raw.is_system_template,
    created_at: raw.created_at,
  };
}

const record = (answer: unknown) => unwrapRecord<BackendTemplate>(answer, 'template');

function toPage(answer: ListAnswer): TemplatePage {
  const p = answer?.pagination ?? ({} as ListAnswer['pagination']);
  return {
    items: (answer?.templates ?? []).map(toListItem),
    total: p.total,
    page: p.page,
    page_size: p.page_size,
    total_pages: p.total_pages,
  };
}

function toWireBody(body: TemplateBody): Record<string, unknown> & { structure?: BackendStructure } {
  const { structure, ...rest } = body;
  return structure === undefined ? rest : { ...rest, structure: convertSlateToBackendFormat(structure) };
}

const idPath = (id: number | string) => `${BASE}/${encodeURIComponent(String(id))}`;

async function logged<T>(what: string, run: () => Promise<T>): Promise<T> {
  try {
    return await run();
  } catch (err) {
    console.error(`Failed to ${what}:`, err);
    throw err;
  }
}

export function createTemplateService(client: Pick<ApiClient, 'get' | 'post' | 'put' | 'delete'> = defaultClient) {
  const service = {
    getPaginatedTemplates(q: PageQuery = {}): Promise<TemplatePage> {
      return logged('fetch templates', async () => toPage(await client.get<ListAnswer>(BASE + pageQuery(q))));
    },

    getSystemTemplates(q: PageQuery = {}): Promise<TemplatePage> {
      return logged('fetch system templates', async () => toPage(await client.get<ListAnswer>(`${BASE}/system${pageQuery(q)}`)));
    },

    async getTemplates(): Promise<TemplateListItem[]> {
      const all: TemplateListItem[] = [];
      for (let page = 1; ; page++) {
        const p = await service.getPaginatedTemplates({ page, page_size: PAGE_SIZE, is_active: true });
        all.push(...p.items);
        if (p.items.length < PAGE_SIZE || !(page < p.total_pages)) return all;
      }
    },

    getTemplate(id: number | string): Promise<Template> {
      return logged('fetch template', async () => toTemplate(record(await client.get(idPath(id)))));
    },

    createTemplate(body: TemplateBody): Promise<Template> {
      return logged('create template', async () => toTemplate(record(await client.post(BASE, toWireBody(body)))));
    },

    updateTemplate(id: number | string, body: TemplateBody): Promise<Template> {
      return logged('update template', async () => toTemplate(record(await client.put(idPath(id), toWireBody(body)))));
    },

    async deleteTemplate(id: number | string): Promise<void> {
      try {
        await client.delete(idPath(id));
      } catch (err) {
        console.error('DELETE request failed:', err);
        throw err;
      }
    },
  };
  return service;
}

export const templateService = createTemplateService();
