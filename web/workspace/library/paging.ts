// Paging rules shared by the library's lists.

/** The page buttons shown: at most five, kept around the current page. */
export function pageButtons(current: number, totalPages: number): number[] {
  const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => from + i);
  if (totalPages <= 5) return range(1, Math.max(totalPages, 1));
  if (current <= 3) return range(1, 5);
  if (current >= totalPages - 2) return range(totalPages - 4, totalPages);
  return range(current - 2, current + 2);
}

/** Pages of `size` for `count` items, at least one. */
export const pageCount = (count: number, size: number) => Math.max(1, Math.ceil(count / size));

export const pageSlice = <T,>(items: readonly T[], page: number, size: number): T[] =>
  items.slice((page - 1) * size, page * size);

/** Every item of a paged list: from page 1 until a short page or the last page. */
export async function fetchAllPages<T>(
  fetchPage: (page: number) => Promise<{ items: T[]; total_pages: number }>,
  pageSize = 100,
): Promise<T[]> {
  const all: T[] = [];
  for (let page = 1; ; page++) {
    const answer = await fetchPage(page);
    all.push(...answer.items);
    if (answer.items.length < pageSize || page >= answer.total_pages) return all;
  }
}

/** "N results found", singular for one. */
export const resultsFound = (n: number) => `${n} result${n === 1 ? '' : 's'} found`;
