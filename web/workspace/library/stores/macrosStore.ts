// The user's own macros, by pages of 12, active ones unless the filters say otherwise.
import { macroService, type Macro, type MacroInput, type MacroListItem } from '../services';
import { createPagedStore, type PagedState } from './pagedStore';

export interface MacroFilters {
  is_active: boolean;
}

export type MacrosState = PagedState<MacroListItem, 'macros', 'fetchMacros'> & {
  filters: MacroFilters;
  getMacroById(id: number): Promise<Macro>;
  createMacro(input: MacroInput): Promise<Macro>;
  updateMacro(id: number, input: MacroInput): Promise<Macro>;
  deactivateMacro(id: number): Promise<void>;
  activateMacro(id: number): Promise<void>;
};

export function createMacrosStore(service = macroService) {
  return createPagedStore({
    what: 'macros',
    items: 'macros',
    fetch: 'fetchMacros',
    list: async (query) => {
      const answer = await service.listMacros(query);
      return { items: answer.macros, pagination: answer.pagination };
    },
    extra: { filters: { is_active: true } satisfies MacroFilters },
    isActive: (state) => (state as MacrosState).filters.is_active,
    actions: (change): Omit<MacrosState, keyof PagedState<MacroListItem, 'macros', 'fetchMacros'> | 'filters'> => ({
      getMacroById: async (id) => {
        try {
          return await service.getMacroById(id);
        } catch (err) {
          console.error('Failed to fetch macro:', err);
          throw err;
        }
      },
      createMacro: (input) => change('Failed to create macro:', () => service.createMacro(input)),
      updateMacro: (id, input) => change('Failed to update macro:', () => service.updateMacro(id, input)),
      deactivateMacro: (id) => change('Failed to deactivate macro:', async () => void (await service.deactivateMacro(id))),
      activateMacro: (id) => change('Failed to activate macro:', async () => void (await service.activateMacro(id))),
    }),
  });
}

export const useMacrosStore = createMacrosStore();
