// The user's own active macros, by pages of 12.
import { macroService, type Macro, type MacroInput, type MacroListItem } from '../services';
import { createPagedStore, type PagedState } from './pagedStore';

export interface MacrosState extends PagedState<MacroListItem> {
  getMacroById(id: number): Promise<Macro>;
  createMacro(input: MacroInput): Promise<Macro>;
  updateMacro(id: number, input: MacroInput): Promise<Macro>;
  deactivateMacro(id: number): Promise<void>;
  activateMacro(id: number): Promise<void>;
}

export function createMacrosStore(service = macroService) {
  return createPagedStore(
    'macros',
    async (query) => {
      const answer = await service.listMacros(query);
      return { items: answer.macros, pagination: answer.pagination };
    },
    (thenFetch): Omit<MacrosState, keyof PagedState<MacroListItem>> => ({
      getMacroById: (id) => service.getMacroById(id),
      createMacro: (input) => thenFetch(() => service.createMacro(input)),
      updateMacro: (id, input) => thenFetch(() => service.updateMacro(id, input)),
      deactivateMacro: (id) => thenFetch(async () => void (await service.deactivateMacro(id))),
      activateMacro: (id) => thenFetch(async () => void (await service.activateMacro(id))),
    }),
  );
}

export const useMacrosStore = createMacrosStore();
