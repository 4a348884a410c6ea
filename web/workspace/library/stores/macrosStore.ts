// The user's own active macros, by pages of 12; every change fetches the list again.
import { create } from 'zustand';
import { macroService, type Macro, type MacroInput, type MacroListItem, type Pagination } from '../services';

const PAGE_SIZE = 12;

export interface MacrosState {
  macros: MacroListItem[];
  pagination: Pagination | null;
  currentPage: number;
  loading: boolean;
  error: string | null;
  fetchMacros(): Promise<void>;
  setPage(page: number): Promise<void>;
  getMacroById(id: number): Promise<Macro>;
  createMacro(input: MacroInput): Promise<Macro>;
  updateMacro(id: number, input: MacroInput): Promise<Macro>;
  deactivateMacro(id: number): Promise<void>;
  activateMacro(id: number): Promise<void>;
}

const message = (err: unknown, fallback: string) => (err instanceof Error && err.message ? err.message : fallback);

export function createMacrosStore(service = macroService) {
  return create<MacrosState>()((set, get) => {
    const thenFetch = async <T,>(run: () => Promise<T>): Promise<T> => {
      const out = await run();
      await get().fetchMacros();
      return out;
    };
    return {
      macros: [],
      pagination: null,
      currentPage: 1,
      loading: false,
      error: null,
      async fetchMacros() {
        set({ loading: true, error: null });
        try {
          const answer = await service.listMacros({ page: get().currentPage, page_size: PAGE_SIZE, is_active: true });
          set({ macros: answer.macros, pagination: answer.pagination, loading: false });
        } catch (err) {
          console.error('Failed to fetch macros:', err);
          set({ loading: false, error: message(err, 'Failed to fetch macros') });
        }
      },
      async setPage(page) {
        set({ currentPage: page });
        await get().fetchMacros();
      },
      getMacroById: (id) => service.getMacroById(id),
      createMacro: (input) => thenFetch(() => service.createMacro(input)),
      updateMacro: (id, input) => thenFetch(() => service.updateMacro(id, input)),
      deactivateMacro: (id) => thenFetch(async () => void (await service.deactivateMacro(id))),
      activateMacro: (id) => thenFetch(async () => void (await service.activateMacro(id))),
    };
  });
}

export const useMacrosStore = createMacrosStore();
