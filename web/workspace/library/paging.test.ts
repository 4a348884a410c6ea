import { describe, expect, it } from 'vitest';
import { fetchAllPages, pageButtons, pageCount, resultsFound } from './paging';

describe('pageButtons', () => {
  it.each([
    [1, 1, [1]],
    [2, 5, [1, 2, 3, 4, 5]],
    [1, 9, [1, 2, 3, 4, 5]],
    [3, 9, [1, 2, 3, 4, 5]],
    [4, 9, [2, 3, 4, 5, 6]],
    [6, 9, [4, 5, 6, 7, 8]],
    [7, 9, [5, 6, 7, 8, 9]],
    [9, 9, [5, 6, 7, 8, 9]],
    [1, 0, [1]],
  ])('page %i of %i → %j', (current, total, want) => {
    expect(pageButtons(current, total)).toEqual(want);
  });
});

describe('search paging', () => {
  it('counts pages of 12 for the matches, at least one', () => {
    expect([0, 1, 12, 13, 24, 25].map((n) => pageCount(n, 12))).toEqual([1, 1, 1, 2, 2, 3]);
  });
  it('says result in the singular only for one', () => {
    expect([0, 1, 13].map(resultsFound)).toEqual(['0 results found', '1 result found', '13 results found']);
  });
  it('asks for every page up to the last the first answer names, and keeps nothing after a short page', async () => {
    const items = Array.from({ length: 250 }, (_, i) => i);
    const walk = async (pages: number, size: (page: number) => number) => {
      const asked: number[] = [];
      const all = await fetchAllPages(async (page) => {
        asked.push(page);
        return { items: items.slice((page - 1) * 100, (page - 1) * 100 + size(page)), total_pages: pages };
      });
      return [all.length, asked.sort((a, b) => a - b)];
    };
    expect(await walk(3, (p) => (p === 3 ? 50 : 100))).toEqual([250, [1, 2, 3]]);
    expect(await walk(1, () => 100)).toEqual([100, [1]]);
    expect(await walk(5, (p) => (p === 1 ? 40 : 100))).toEqual([40, [1]]);
    // A short second page ends the list even when the back-end named more pages.
    expect(await walk(3, (p) => (p === 2 ? 10 : 100))).toEqual([110, [1, 2, 3]]);
  });
});
