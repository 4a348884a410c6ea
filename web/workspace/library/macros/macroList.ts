// What the macros page shows: newest change first, and the search's matches.
import type { MacroListItem } from '../services';

export const byNewestUpdate = (items: readonly MacroListItem[]) =>
  [...items].sort((a, b) => (a.updated_at < b.updated_at ? 1 : a.updated_at > b.updated_at ? -1 : 0));

/** Pathology or standard text containing the search, any case. */
export function matchMacros(items: readonly MacroListItem[], search: string): MacroListItem[] {
  const q = search.toLowerCase();
  return items.filter((m) => m.pathology.toLowerCase().includes(q) || m.standard_description.toLowerCase().includes(q));
}

export const cutDescription = (text: string) => (text.length > 80 ? `${text.slice(0, 80)}...` : text);
