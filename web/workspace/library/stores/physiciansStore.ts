// The user's active referring physicians, by pages of 12.
import { physicianService, type Physician, type PhysicianInput, type PhysicianListItem } from '../services';
import { INITIAL_PAGINATION, createPagedStore, type PagedState } from './pagedStore';

export type PhysiciansState = PagedState<PhysicianListItem, 'physicians', 'fetchPhysicians'> & {
  getPhysicianById(id: number): Promise<Physician>;
  createPhysician(input: PhysicianInput): Promise<Physician>;
  updatePhysician(id: number, input: PhysicianInput): Promise<Physician>;
  deletePhysician(id: number): Promise<void>;
};

export function createPhysiciansStore(service = physicianService) {
  return createPagedStore({
    what: 'physicians',
    items: 'physicians',
    fetch: 'fetchPhysicians',
    list: async (query) => {
      const answer = await service.listPhysicians(query);
      return { items: answer.physicians ?? [], pagination: answer.pagination ?? INITIAL_PAGINATION };
    },
    actions: (change): Omit<PhysiciansState, keyof PagedState<PhysicianListItem, 'physicians', 'fetchPhysicians'>> => ({
      getPhysicianById: (id) => service.getPhysicianById(id),
      // The page logs its own failures ("Failed to save physician:").
      createPhysician: (input) => change(null, () => service.createPhysician(input)),
      updatePhysician: (id, input) => change(null, () => service.updatePhysician(id, input)),
      deletePhysician: (id) => change(null, () => service.deletePhysician(id)),
    }),
  });
}

export const usePhysiciansStore = createPhysiciansStore();
