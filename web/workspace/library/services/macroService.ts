// Macros under "/api/v2/macros": answers converted field by field, with the stated defaults.
import { apiClient as defaultClient, pageQuery, type ApiClient, type PageQuery } from '../../../core/services';
import type { Pagination } from './physicianService';
import type { Study } from './studyService';

export interface MacroListItem {
  id: number;
  pathology: string;
  standard_description: string;
  is_active: boolean;
  created_at: string;
  updated_at: string;
  study_count: number;
}

export interface Macro {
  id: number;
  user_id: string;
  pathology: string;
  standard_description: string;
  is_system_macro: boolean;
  referring_physician_fk: number | null;
  is_active: boolean;
  created_at: string;
  updated_at: string;
  studies: Study[];
}

export interface MacroInput {
  pathology: string;
  standard_description: string;
  study_ids: number[] | null;
  referring_physician_fk?: number | null;
}

export interface MacroStatusResult {
  message: string;
  macro_id: number;
  is_active: boolean;
}

export interface MacroPage {
  macros: MacroListItem[];
  pagination: Pagination;
}

type Raw = Record<string, unknown>;
const obj = (v: unknown): Raw => (v && typeof v === 'object' ? (v as Raw) : {});
const str = (v: unknown) => (typeof v === 'string' ? v : '');
const num = (v: unknown, fallback = 0) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);

export function convertListItemV2ToListItem(raw: unknown): MacroListItem {
  const r = obj(raw);
  return {
    id: num(r.id),
    pathology: str(r.pathology),
    standard_description: str(r.standard_description),
    is_active: r.is_active !== false,
    created_at: str(r.created_at),
    updated_at: str(r.updated_at),
    study_count: num(r.study_count),
  };
}

export function convertPaginationV2ToPagination(raw: unknown): Pagination {
  const r = obj(raw);
  const page = num(r.page, 1);
  const total_pages = num(r.total_pages, 1);
  return {
    page,
    page_size: num(r.page_size, 12),
    total: num(r.total),
    total_pages,
    has_next: typeof r.has_next === 'boolean' ? r.has_next : page < total_pages,
    has_prev: typeof r.has_prev === 'boolean' ? r.has_prev : page > 1,
  };
}

export function convertResponseV2ToDetail(raw: unknown): Macro {
  const r = obj(raw);
  const fk = r.referring_physician_fk;
  return {
    id: num(r.id),
    user_id: str(r.user_id),
    pathology: str(r.pathology),
    standard_description: str(r.standard_description),
    is_system_macro: r.is_system_macro === true,
    referring_physician_fk: typeof fk === 'number' ? fk : null,
    is_active: r.is_active !== false,
    created_at: str(r.created_at),
    updated_at: str(r.updated_at),
    studies: Array.isArray(r.studies)
      ? r.studies.map((s) => ({ id: num(obj(s).id), study_name: str(obj(s).study_name), modality: str(obj(s).modality) }))
      : [],
  };
}

const toPage = (answer: unknown): MacroPage => {
  const a = obj(answer);
  return {
    macros: Array.isArray(a.macros) ? a.macros.map(convertListItemV2ToListItem) : [],
    pagination: convertPaginationV2ToPagination(a.pagination),
  };
};

/** The body a macro form sends; `withPhysician` false leaves the physician key out altogether. */
export function macroInput(
  form: { pathology: string; standard_description: string; study_ids: number[]; referring_physician_fk?: number | null },
  { withPhysician }: { withPhysician: boolean },
): MacroInput {
  const input: MacroInput = {
    pathology: form.pathology.trim(),
    standard_description: form.standard_description.trim(),
    study_ids: form.study_ids.length ? [...form.study_ids] : null,
  };
  if (withPhysician) input.referring_physician_fk = form.referring_physician_fk ?? null;
  return input;
}

export function createMacroService(client: Pick<ApiClient, 'get' | 'post' | 'put' | 'patch'> = defaultClient) {
  const baseUrl = '/api/v2/macros';
  const idPath = (id: number) => `${baseUrl}/${encodeURIComponent(String(id))}`;
  return {
    baseUrl,
    listMacros: async (q: PageQuery = {}) => toPage(await client.get(baseUrl + pageQuery(q))),
    listSystemMacros: async (q: PageQuery = {}) => toPage(await client.get(`${baseUrl}/system${pageQuery(q)}`)),
    getMacroById: async (id: number) => convertResponseV2ToDetail(await client.get(idPath(id))),
    createMacro: async (input: MacroInput) => convertResponseV2ToDetail(await client.post(baseUrl, input)),
    updateMacro: async (id: number, input: MacroInput) => convertResponseV2ToDetail(await client.put(idPath(id), input)),
    deactivateMacro: (id: number) => client.patch<MacroStatusResult>(`${idPath(id)}/deactivate`),
    activateMacro: (id: number) => client.patch<MacroStatusResult>(`${idPath(id)}/activate`),
  };
}

export const macroService = createMacroService();
