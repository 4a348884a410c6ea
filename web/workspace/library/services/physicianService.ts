// Referring physicians under "/api/v2/physicians"; answers are passed on as the back-end sends them.
import { apiClient as defaultClient, type ApiClient } from '../../../core/services';
import { pageQuery, type PageQuery } from '../../../core/services';

export interface Pagination {
  page: number;
  page_size: number;
  total: number;
  total_pages: number;
  has_next: boolean;
  has_prev: boolean;
}

export interface PhysicianListItem {
  id: number;
  name: string;
  sub_specialty: string | null;
  study_note_count: number;
  updated_at: string;
}

export interface StudyNote {
  study_fk: number;
  note: string;
}

export interface Physician {
  id: number;
  name: string;
  sub_specialty: string | null;
  general_notes: string | null;
  study_notes: StudyNote[];
}

export interface PhysicianSummary {
  id: number;
  name: string;
  sub_specialty: string | null;
}

export interface PhysicianInput {
  name: string;
  sub_specialty: string | null;
  general_notes: string | null;
  study_notes: StudyNote[] | null;
}

export function createPhysicianService(client: Pick<ApiClient, 'get' | 'post' | 'put' | 'delete'> = defaultClient) {
  const baseUrl = '/api/v2/physicians';
  const idPath = (id: number) => `${baseUrl}/${encodeURIComponent(String(id))}`;
  return {
    baseUrl,
    listPhysicians: (q: PageQuery = {}) =>
      client.get<{ physicians: PhysicianListItem[]; pagination: Pagination }>(baseUrl + pageQuery(q)),
    getAllPhysicians: () => client.get<PhysicianSummary[]>(`${baseUrl}/all`),
    getPhysicianById: (id: number) => client.get<Physician>(idPath(id)),
    createPhysician: (input: PhysicianInput) => client.post<Physician>(baseUrl, input),
    updatePhysician: (id: number, input: PhysicianInput) => client.put<Physician>(idPath(id), input),
    deletePhysician: (id: number) => client.delete<void>(idPath(id)),
  };
}

export const physicianService = createPhysicianService();

export interface StudyNoteRow {
  study_fk: number | null;
  note: string;
}

/** The body a physician form sends: rows with a study and a note; none is null on create, [] on update. */
export function physicianInput(
  form: { name: string; sub_specialty: string; general_notes: string; rows: readonly StudyNoteRow[] },
  mode: 'create' | 'update',
): PhysicianInput {
  const notes = form.rows
    .filter((r): r is StudyNote => r.study_fk != null && r.note.trim() !== '')
    .map((r) => ({ study_fk: r.study_fk, note: r.note.trim() }));
  const orNull = (t: string) => (t.trim() === '' ? null : t.trim());
  return {
    name: form.name.trim(),
    sub_specialty: orNull(form.sub_specialty),
    general_notes: orNull(form.general_notes),
    study_notes: notes.length ? notes : mode === 'create' ? null : [],
  };
}
