// Table sorting: missing values last both ways; numbers numerically, the rest as locale text.
import { useMemo, useState } from 'react';

export type SortDirection = 'asc' | 'desc';
export interface SortState {
  key: string;
  direction: SortDirection;
}
export type Accessors<T> = Record<string, (row: T) => unknown>;

const missing = (v: unknown) => v === null || v === undefined || (typeof v === 'number' && Number.isNaN(v));

export function sortRows<T>(rows: T[], sort: SortState, accessors: Accessors<T>): T[] {
  const get = accessors[sort.key];
  if (!get) return rows;
  const sign = sort.direction === 'desc' ? -1 : 1;
  return [...rows].sort((ra, rb) => {
    const a = get(ra);
    const b = get(rb);
    if (missing(a) && missing(b)) return 0;
    if (missing(a)) return 1;
    if (missing(b)) return -1;
    const c = typeof a === 'number' && typeof b === 'number' ? a - b : String(a).localeCompare(String(b));
    return sign * c;
  });
}

export function nextSort(current: SortState, key: string): SortState {
  if (current.key === key) return { key, direction: current.direction === 'asc' ? 'desc' : 'asc' };
  return { key, direction: 'desc' };
}

export function useSortableRows<T>(rows: T[], initial: SortState, accessors: Accessors<T>) {
  const [sort, setSort] = useState(initial);
  const sorted = useMemo(() => sortRows(rows, sort, accessors), [rows, sort, accessors]);
  return { rows: sorted, sort, onSort: (key: string) => setSort((s) => nextSort(s, key)) };
}
