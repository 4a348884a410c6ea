// A list of the user's active items by pages of 12; every change made through it fetches the
// page again.
import { create } from 'zustand';
import type { Pagination } from '../services';
import { errorText } from '../../../core/lib';

const PAGE_SIZE = 12;

export interface PagedState<T> {
  items: T[];
  pagination: Pagination | null;
  currentPage: number;
  loading: boolean;
  error: string | null;
  fetchItems(): Promise<void>;
  setPage(page: number): Promise<void>;
}

export type PageQuery = { page: number; page_size: number; is_active: true };

/**
 * `what` names the items in the failure texts ("macros"); `actions` builds the store's own
 * changes, each wrapped in `thenFetch` so the page follows it.
 */
export function createPagedStore<T, A extends object>(
  what: string,
  list: (query: PageQuery) => Promise<{ items: T[]; pagination: Pagination | null }>,
  actions: (thenFetch: <R>(run: () => Promise<R>) => Promise<R>) => A,
) {
  return create<PagedState<T> & A>()((set, get) => {
    // The list's own fields only; TypeScript cannot see that they fit the wider state.
    const patch = (fields: Partial<PagedState<T>>) => set(fields as Partial<PagedState<T> & A>);
    const thenFetch = async <R,>(run: () => Promise<R>): Promise<R> => {
      const out = await run();
      await get().fetchItems();
      return out;
    };
    const state: PagedState<T> = {
      items: [],
      pagination: null,
      currentPage: 1,
      loading: false,
      error: null,
      async fetchItems() {
        patch({ loading: true, error: null });
        try {
          const answer = await list({ page: get().currentPage, page_size: PAGE_SIZE, is_active: true });
          patch({ items: answer.items, pagination: answer.pagination, loading: false });
        } catch (err) {
          console.error(`Failed to fetch ${what}:`, err);
          patch({ loading: false, error: errorText(err, `Failed to fetch ${what}`) });
        }
      },
      async setPage(page) {
        patch({ currentPage: page });
        await get().fetchItems();
      },
    };
    return { ...state, ...actions(thenFetch) };
  });
}
