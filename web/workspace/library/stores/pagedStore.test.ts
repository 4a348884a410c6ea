import { describe, expect, it, vi } from 'vitest';
import type { Pagination } from '../services';
import { createPagedStore } from './pagedStore';

const pagination = (page: number): Pagination => ({ page, page_size: 12, total: 30, total_pages: 3, has_next: page < 3, has_prev: page > 1 });

function pagedNames() {
  const list = vi.fn(async (q: { page: number }) => ({ items: [`item ${q.page}`], pagination: pagination(q.page) }));
  const save = vi.fn(async () => 'saved');
  const store = createPagedStore('names', list, (thenFetch) => ({ saveName: () => thenFetch(save) }));
  return { list, save, store };
}

describe('a paged list store', () => {
  it('fetches the chosen page of active items, 12 at a time, and again after each change', async () => {
    const { list, save, store } = pagedNames();
    await store.getState().setPage(2);
    expect(list).toHaveBeenLastCalledWith({ page: 2, page_size: 12, is_active: true });
    expect(store.getState()).toMatchObject({ items: ['item 2'], currentPage: 2, loading: false, error: null });

    expect(await store.getState().saveName()).toBe('saved');
    expect(save).toHaveBeenCalledOnce();
    expect(list).toHaveBeenCalledTimes(2);
    expect(list).toHaveBeenLastCalledWith({ page: 2, page_size: 12, is_active: true });
  });

  it.each<[unknown, string]>([
    [new Error('Not authenticated'), 'Not authenticated'],
    [new Error(''), 'Failed to fetch names'],
    ['down', 'Failed to fetch names'],
  ])('a failed fetch (%o) keeps the items and says %s', async (failure, text) => {
    const { list, store } = pagedNames();
    await store.getState().fetchItems();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    list.mockRejectedValueOnce(failure);
    await store.getState().fetchItems();
    expect(store.getState()).toMatchObject({ items: ['item 1'], loading: false, error: text });
  });

  it('does not fetch again when a change fails', async () => {
    const { list, save, store } = pagedNames();
    save.mockRejectedValueOnce(new Error('refused'));
    await expect(store.getState().saveName()).rejects.toThrow('refused');
    expect(list).not.toHaveBeenCalled();
  });
});
