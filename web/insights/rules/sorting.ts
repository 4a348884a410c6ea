// Table sorting: missing values last both ways; numbers numerically, the rest as locale text.
import { useMemo, useState } from 'react';

export type SortDirection = 'asc' | 'desc';
export interface SortState {
  key: string;
  direction: SortDirection;
}
export type Accessors<T> = Record<string, (row: T) => unknown>;

const missing = (v: unknown) => v === null || v === undefined || (typeof v === 'number' && Number.isNaN(v));

const TEXT = new Intl.Collator();

export function sortRows<T>(rows: T[], sort: SortState, accessors: Accessors<T>): T[] {
  const get = accessors[sort.key];
  if (!get) return rows;
  const sign = sort.direction === 'desc' ? -1 : 1;
  // Each row's value is read once, not once per comparison.
  const keyed = rows.map((row) => ({ row, value: get(row) }));
  keyed.sort(({ value: a }, { value: b }) => {
    if (missing(a) && missing(b)) return 0;
    if (missing(a)) return 1;
    if (missing(b)) return -1;
    const c = typeof a === 'number' && typeof b === 'number' ? a - b : TEXT.compare(String(a), String(b));
    return sign * c;
  });
  return keyed.map((k) => k.row);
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
