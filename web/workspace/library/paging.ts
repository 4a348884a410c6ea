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

/**
 * Every item of a paged list: from page 1 until a short page or the last page. The first answer
 * names the last page, so the rest are asked for together; items after a short page are dropped,
 * as a walk page by page would never have asked for them.
 */
export async function fetchAllPages<T>(
  fetchPage: (page: number) => Promise<{ items: T[]; total_pages: number }>,
  pageSize = 100,
): Promise<T[]> {
  const first = await fetchPage(1);
  if (first.items.length < pageSize || first.total_pages <= 1) return [...first.items];
  const rest = await Promise.all(Array.from({ length: first.total_pages - 1 }, (_, i) => fetchPage(i + 2)));
  const all = [...first.items];
  for (const answer of rest) {
    all.push(...answer.items);
    if (answer.items.length < pageSize) break;
  }
  return all;
}

/** "N results found", singular for one. */
export const resultsFound = (n: number) => `${n} result${n === 1 ? '' : 's'} found`;

/**
 * The page to load instead of `page` when its answer came back empty while items remain
 * (its last item was deleted): the last page that exists. Null when the answer stands.
 */
export function lastPageThatExists(page: number, shown: number, answer: { total: number; total_pages: number }): number | null {
  if (shown > 0 || answer.total <= 0 || page <= 1) return null;
  const last = Math.max(1, answer.total_pages);
  return last < page ? last : null;
}
