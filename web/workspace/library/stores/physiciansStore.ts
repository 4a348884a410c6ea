// The user's active referring physicians, by pages of 12; every change fetches the list again.
import { create } from 'zustand';
import { physicianService, type Pagination, type Physician, type PhysicianInput, type PhysicianListItem } from '../services';

const PAGE_SIZE = 12;

export interface PhysiciansState {
  physicians: PhysicianListItem[];
  pagination: Pagination | null;
  currentPage: number;
  loading: boolean;
  error: string | null;
  fetchPhysicians(): Promise<void>;
  setPage(page: number): Promise<void>;
  getPhysicianById(id: number): Promise<Physician>;
  createPhysician(input: PhysicianInput): Promise<Physician>;
  updatePhysician(id: number, input: PhysicianInput): Promise<Physician>;
  deletePhysician(id: number): Promise<void>;
}

const message = (err: unknown, fallback: string) => (err instanceof Error && err.message ? err.message : fallback);

export function createPhysiciansStore(service = physicianService) {
  return create<PhysiciansState>()((set, get) => {
    const thenFetch = async <T,>(run: () => Promise<T>): Promise<T> => {
      const out = await run();
      await get().fetchPhysicians();
      return out;
    };
    return {
      physicians: [],
      pagination: null,
      currentPage: 1,
      loading: false,
      error: null,
      async fetchPhysicians() {
        set({ loading: true, error: null });
        try {
          const answer = await service.listPhysicians({ page: get().currentPage, page_size: PAGE_SIZE, is_active: true });
          set({ physicians: answer.physicians ?? [], pagination: answer.pagination ?? null, loading: false });
        } catch (err) {
          console.error('Failed to fetch physicians:', err);
          set({ loading: false, error: message(err, 'Failed to fetch physicians') });
        }
      },
      async setPage(page) {
        set({ currentPage: page });
        await get().fetchPhysicians();
      },
      getPhysicianById: (id) => service.getPhysicianById(id),
      createPhysician: (input) => thenFetch(() => service.createPhysician(input)),
      updatePhysician: (id, input) => thenFetch(() => service.updatePhysician(id, input)),
      deletePhysician: (id) => thenFetch(() => service.deletePhysician(id)),
    };
  });
}

export const usePhysiciansStore = createPhysiciansStore();
