// The user's active referring physicians, by pages of 12.
import { physicianService, type Physician, type PhysicianInput, type PhysicianListItem } from '../services';
import { createPagedStore, type PagedState } from './pagedStore';

export interface PhysiciansState extends PagedState<PhysicianListItem> {
  getPhysicianById(id: number): Promise<Physician>;
  createPhysician(input: PhysicianInput): Promise<Physician>;
  updatePhysician(id: number, input: PhysicianInput): Promise<Physician>;
  deletePhysician(id: number): Promise<void>;
}

export function createPhysiciansStore(service = physicianService) {
  return createPagedStore(
    'physicians',
    async (query) => {
      const answer = await service.listPhysicians(query);
      return { items: answer.physicians ?? [], pagination: answer.pagination ?? null };
    },
    (thenFetch): Omit<PhysiciansState, keyof PagedState<PhysicianListItem>> => ({
      getPhysicianById: (id) => service.getPhysicianById(id),
      createPhysician: (input) => thenFetch(() => service.createPhysician(input)),
      updatePhysician: (id, input) => thenFetch(() => service.updatePhysician(id, input)),
      deletePhysician: (id) => thenFetch(() => service.deletePhysician(id)),
    }),
  );
}

export const usePhysiciansStore = createPhysiciansStore();
