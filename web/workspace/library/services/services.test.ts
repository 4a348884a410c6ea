import { describe, expect, it } from 'vitest';
import {
  convertListItemV2ToListItem,
  convertPaginationV2ToPagination,
  convertResponseV2ToDetail,
  createMacroService,
  macroInput,
} from './macroService';
import { physicianInput } from './physicianService';

describe('macro answers', () => {
  it('fill the defaults of a detail', () => {
    expect(convertResponseV2ToDetail({ id: 4, user_id: 'u1', pathology: 'Pneumonia', standard_description: 'x', is_active: true, created_at: 'c', updated_at: 'u' })).toEqual({
      id: 4, user_id: 'u1', pathology: 'Pneumonia', standard_description: 'x', is_system_macro: false, referring_physician_fk: null,
      is_active: true, created_at: 'c', updated_at: 'u', studies: [],
    });
  });
  it('keep what the back-end sent', () => {
    const d = convertResponseV2ToDetail({ id: 1, is_system_macro: true, referring_physician_fk: 7, is_active: false, studies: [{ id: 2, study_name: 'CT Chest', modality: 'CT', extra: 1 }] });
    expect([d.is_system_macro, d.referring_physician_fk, d.is_active, d.studies]).toEqual([true, 7, false, [{ id: 2, study_name: 'CT Chest', modality: 'CT' }]]);
  });
  it.each([
    [{ id: 1, pathology: 'a', study_count: 3 }, 3],
    [{ id: 1, pathology: 'a' }, 0],
  ])('list item %j counts %i studies', (raw, n) => {
    expect(convertListItemV2ToListItem(raw).study_count).toBe(n);
  });
  it('work out the page flags when they are missing', () => {
    expect(convertPaginationV2ToPagination({ page: 2, page_size: 12, total: 30, total_pages: 3 })).toEqual({ page: 2, page_size: 12, total: 30, total_pages: 3, has_next: true, has_prev: true });
    expect(convertPaginationV2ToPagination({ page: 3, total_pages: 3, has_next: false, has_prev: true, total: 30, page_size: 12 }).has_next).toBe(false);
  });
  it('go through the paths and queries of the service', async () => {
    const calls: string[] = [];
    const client = {
      get: async (p: string) => (calls.push(`GET ${p}`), { macros: [{ id: 1 }], pagination: { page: 1, total_pages: 1 } }),
      post: async (p: string) => (calls.push(`POST ${p}`), { id: 2 }),
      put: async (p: string) => (calls.push(`PUT ${p}`), { id: 2 }),
      patch: async (p: string) => (calls.push(`PATCH ${p}`), { message: 'ok', macro_id: 2, is_active: false }),
    } as never;
    const svc = createMacroService(client);
    await svc.listMacros({ page: 2, page_size: 12, is_active: true });
    await svc.listSystemMacros({ page: 1, page_size: 100, is_active: true });
    await svc.getMacroById(2);
    await svc.deactivateMacro(2);
    await svc.activateMacro(2);
    expect(calls).toEqual([
      'GET /api/v2/macros?page=2&page_size=12&is_active=true',
      'GET /api/v2/macros/system?page=1&page_size=100&is_active=true',
      'GET /api/v2/macros/2',
      'PATCH /api/v2/macros/2/deactivate',
      'PATCH /api/v2/macros/2/activate',
    ]);
  });
});

describe('form bodies', () => {
  it('send study_ids null without studies, and the physician key only from the sheet', () => {
    const form = { pathology: ' Pneumonia ', standard_description: ' Consolidation. ', study_ids: [], referring_physician_fk: 3 };
    expect(macroInput(form, { withPhysician: true })).toEqual({ pathology: 'Pneumonia', standard_description: 'Consolidation.', study_ids: null, referring_physician_fk: 3 });
    const dialog = macroInput({ ...form, study_ids: [2, 5] }, { withPhysician: false });
    expect(dialog).toEqual({ pathology: 'Pneumonia', standard_description: 'Consolidation.', study_ids: [2, 5] });
    expect('referring_physician_fk' in dialog).toBe(false);
  });
  it.each([
    ['create', [], null],
    ['update', [], []],
    ['create', [{ study_fk: null, note: 'x' }, { study_fk: 2, note: '   ' }], null],
    ['update', [{ study_fk: null, note: 'x' }, { study_fk: 2, note: ' ' }], []],
    ['create', [{ study_fk: 2, note: ' Contrast ' }, { study_fk: null, note: 'y' }], [{ study_fk: 2, note: 'Contrast' }]],
  ] as const)('study notes on %s from %j → %j', (mode, rows, want) => {
    expect(physicianInput({ name: ' Dr A ', sub_specialty: ' ', general_notes: '', rows }, mode)).toEqual({ name: 'Dr A', sub_specialty: null, general_notes: null, study_notes: want });
  });
});
