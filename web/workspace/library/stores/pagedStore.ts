// A list of the user's active items by pages of 12; every change made through it fetches the
// page again. Each store names its list and its fetch (`macros` / `fetchMacros`).
import { create } from 'zustand';
import type { Pagination } from '../services';
import { errorText } from '../../../core/lib';
import { lastPageThatExists } from '../paging';

const PAGE_SIZE = 12;

export const INITIAL_PAGINATION: Pagination = { page: 1, page_size: PAGE_SIZE, total: 0, total_pages: 0, has_next: false, has_prev: false };

export interface PageFields {
  pagination: Pagination;
  currentPage: number;
  pageSize: number;
  isLoading: boolean;
  error: string | null;
  setPage(page: number): Promise<void>;
}

export type PageQuery = { page: number; page_size: number; is_active: boolean };

/** How a store's changes run: after success the page is fetched again; a failure is logged under `failure` and raised again. */
export type Change = <R>(failure: string | null, run: () => Promise<R>) => Promise<R>;

export type PagedState<T, Items extends string, Fetch extends string> = PageFields &
  Record<Items, T[]> &
  Record<Fetch, () => Promise<void>>;

interface PagedStoreSpec<T, Items extends string, Fetch extends string, A extends object> {
  /** Names the items in the failure texts ("macros"). */
  what: string;
  items: Items;
  fetch: Fetch;
  list(query: PageQuery): Promise<{ items: T[]; pagination: Pagination }>;
  /** Fields of the store's own beside the list's (the macros' `filters`) and the query's `is_active`. */
  extra?: object;
  isActive?: (state: unknown) => boolean;
  actions(change: Change): A;
}

export function createPagedStore<T, Items extends string, Fetch extends string, A extends object>(spec: PagedStoreSpec<T, Items, Fetch, A>) {
  type State = PagedState<T, Items, Fetch> & A;
  return create<State>()((set, get) => {
    // TypeScript cannot see that the named fields fit the wider state.
    const patch = (fields: Partial<PageFields> | Record<string, unknown>) => set(fields as Partial<State>);
    const fetchPage = async () => {
      patch({ isLoading: true, error: null });
      try {
        const query = { page: get().currentPage, page_size: get().pageSize, is_active: spec.isActive?.(get()) ?? true };
        let answer = await spec.list(query);
        // A page emptied by a delete while items remain: the last page that still exists.
        const last = lastPageThatExists(query.page, answer.items.length, answer.pagination);
        if (last !== null) {
          patch({ currentPage: last });
          answer = await spec.list({ ...query, page: last });
        }
        patch({ [spec.items]: answer.items, pagination: answer.pagination, isLoading: false });
      } catch (err) {
        console.error(`Failed to fetch ${spec.what}:`, err);
        patch({ isLoading: false, error: errorText(err, `Failed to fetch ${spec.what}`) });
      }
    };
    const change: Change = async (failure, run) => {
      let out;
      try {
        out = await run();
      } catch (err) {
        if (failure) console.error(failure, err);
        throw err;
      }
      await fetchPage();
      return out;
    };
    return {
      [spec.items]: [],
      pagination: INITIAL_PAGINATION,
      currentPage: 1,
      pageSize: PAGE_SIZE,
      isLoading: false,
      error: null,
      ...spec.extra,
      [spec.fetch]: fetchPage,
      async setPage(page: number) {
        patch({ currentPage: page });
        await fetchPage();
      },
      ...spec.actions(change),
    } as unknown as State;
  });
}
