import { describe, expect, it, vi } from 'vitest';
import type { Macro, MacroListItem, Pagination } from '../services';
import { createMacrosStore } from './macrosStore';
import { createPhysiciansStore } from './physiciansStore';

const pagination = (page: number, total: number): Pagination => {
  const pages = Math.ceil(total / 12);
  return { page, page_size: 12, total, total_pages: pages, has_next: page < pages, has_prev: page > 1 };
};

/** A back-end of `total` macros named by number; `remove` takes one away. */
function macroBackend(total: number) {
  let names = Array.from({ length: total }, (_, i) => i + 1);
  const item = (id: number) => ({ id, pathology: `Macro ${id}` }) as MacroListItem;
  const service = {
    listMacros: vi.fn(async (q: { page?: number; page_size?: number }) => {
      const page = q.page ?? 1;
      return { macros: names.slice((page - 1) * 12, page * 12).map(item), pagination: pagination(page, names.length) };
    }),
    getMacroById: vi.fn(async (id: number) => ({ id }) as Macro),
    createMacro: vi.fn(async () => ({ id: 99 }) as Macro),
    updateMacro: vi.fn(async () => ({ id: 1 }) as Macro),
    deactivateMacro: vi.fn(async (id: number) => {
      names = names.filter((n) => n !== id);
      return { message: 'ok', macro_id: id, is_active: false };
    }),
    activateMacro: vi.fn(async (id: number) => ({ message: 'ok', macro_id: id, is_active: true })),
  };
  return { service, store: createMacrosStore(service as never) };
}

describe('the macros store', () => {
  it('starts with the named empty page and active filter, and fetches the chosen page again after each change', async () => {
    const { service, store } = macroBackend(30);
    expect(store.getState()).toMatchObject({
      macros: [],
      pagination: { page: 1, page_size: 12, total: 0, total_pages: 0, has_next: false, has_prev: false },
      filters: { is_active: true },
      currentPage: 1,
      pageSize: 12,
      isLoading: false,
      error: null,
    });
    await store.getState().setPage(2);
    expect(service.listMacros).toHaveBeenLastCalledWith({ page: 2, page_size: 12, is_active: true });
    expect(store.getState().macros.map((m) => m.id)).toEqual([13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24]);
    await store.getState().createMacro({ pathology: 'x', standard_description: 'y', study_ids: null });
    expect(service.listMacros).toHaveBeenCalledTimes(2);
    expect(service.listMacros).toHaveBeenLastCalledWith({ page: 2, page_size: 12, is_active: true });
  });

  it('after deleting the last item of the last page shows the page before, not an empty list', async () => {
    const { store } = macroBackend(25);
    await store.getState().setPage(3);
    expect(store.getState().macros.map((m) => m.id)).toEqual([25]);
    await store.getState().deactivateMacro(25);
    expect(store.getState()).toMatchObject({ currentPage: 2, pagination: { page: 2, total: 24, total_pages: 2 } });
    expect(store.getState().macros).toHaveLength(12);
    // The very last item: the first page, empty, is the answer.
    const one = macroBackend(1);
    await one.store.getState().fetchMacros();
    await one.store.getState().deactivateMacro(1);
    expect(one.store.getState()).toMatchObject({ currentPage: 1, macros: [], pagination: { total: 0 } });
  });

  it.each([
    ['getMacroById', 'getMacroById', 'Failed to fetch macro:', (s: ReturnType<typeof createMacrosStore>) => s.getState().getMacroById(1)],
    ['createMacro', 'createMacro', 'Failed to create macro:', (s: ReturnType<typeof createMacrosStore>) => s.getState().createMacro({ pathology: 'x', standard_description: 'y', study_ids: null })],
    ['updateMacro', 'updateMacro', 'Failed to update macro:', (s: ReturnType<typeof createMacrosStore>) => s.getState().updateMacro(1, { pathology: 'x', standard_description: 'y', study_ids: null })],
    ['deactivateMacro', 'deactivateMacro', 'Failed to deactivate macro:', (s: ReturnType<typeof createMacrosStore>) => s.getState().deactivateMacro(1)],
    ['activateMacro', 'activateMacro', 'Failed to activate macro:', (s: ReturnType<typeof createMacrosStore>) => s.getState().activateMacro(1)],
  ] as const)('%s: a failure is logged as its own and raised again, with no fetch', async (_name, method, text, call) => {
    const { service, store } = macroBackend(3);
    const refused = new Error('refused');
    (service[method] as ReturnType<typeof vi.fn>).mockRejectedValueOnce(refused);
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    await expect(call(store)).rejects.toBe(refused);
    expect(log).toHaveBeenCalledWith(text, refused);
    expect(service.listMacros).not.toHaveBeenCalled();
    log.mockRestore();
  });

  it.each<[unknown, string]>([
    [new Error('Not authenticated - Please login first'), 'Not authenticated - Please login first'],
    [new Error(''), 'Failed to fetch macros'],
    ['down', 'Failed to fetch macros'],
  ])('a failed fetch (%o) keeps the macros and says %s', async (failure, text) => {
    const { service, store } = macroBackend(3);
    await store.getState().fetchMacros();
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    service.listMacros.mockRejectedValueOnce(failure);
    await store.getState().fetchMacros();
    expect(store.getState()).toMatchObject({ isLoading: false, error: text });
    expect(store.getState().macros).toHaveLength(3);
    expect(log).toHaveBeenCalledWith('Failed to fetch macros:', failure);
    log.mockRestore();
  });
});

describe('the physicians store', () => {
  it('lists active physicians under its own names and follows a delete back to the last page', async () => {
    let ids = Array.from({ length: 13 }, (_, i) => i + 1);
    const service = {
      listPhysicians: vi.fn(async (q: { page?: number }) => ({
        physicians: ids.slice(((q.page ?? 1) - 1) * 12, (q.page ?? 1) * 12).map((id) => ({ id, name: `Dr ${id}` })),
        pagination: pagination(q.page ?? 1, ids.length),
      })),
      deletePhysician: vi.fn(async (id: number) => {
        ids = ids.filter((n) => n !== id);
      }),
    };
    const store = createPhysiciansStore(service as never);
    expect(store.getState()).toMatchObject({ physicians: [], pagination: { total: 0 }, currentPage: 1, pageSize: 12, isLoading: false });
    await store.getState().setPage(2);
    expect(service.listPhysicians).toHaveBeenLastCalledWith({ page: 2, page_size: 12, is_active: true });
    await store.getState().deletePhysician(13);
    expect(store.getState()).toMatchObject({ currentPage: 1, pagination: { total: 12 } });
    expect(store.getState().physicians).toHaveLength(12);
  });
});
