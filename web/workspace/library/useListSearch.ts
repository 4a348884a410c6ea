// A list's search box: the text settles 300 ms after the last key (back to the first page of
// matches); while it holds more than spaces, the matches come from the complete list behind
// `key`, paged here by `pageSize`. `refresh` asks for the complete list again.
import { useCallback, useState } from 'react';
import { pageCount, pageSlice } from './paging';
import { useCompleteList } from './useCompleteList';
import { useDebouncedValue } from './useDebouncedValue';

export function useListSearch<T>(key: string, fetchAll: () => Promise<T[]>, match: (all: T[], settled: string) => T[], pageSize: number) {
  const [search, setSearch] = useState('');
  const [page, setPage] = useState(1);
  const [debounced, settleNow] = useDebouncedValue(search, 300, () => setPage(1));
  // A new key (another tab) starts without a search, in the same render: the new tab never
  // counts as searching with the old text, nor fetches its complete list for it.
  const [shownKey, setShownKey] = useState(key);
  if (shownKey !== key) {
    setShownKey(key);
    setSearch('');
    setPage(1);
    settleNow('');
  }
  const settled = shownKey === key ? debounced : '';
  const searching = settled.trim() !== '';
  const [round, setRound] = useState(0);
  const complete = useCompleteList(searching, `${key}:${round}`, fetchAll);
  const matches = searching ? match(complete ?? [], settled) : [];
  const refresh = useCallback(() => setRound((n) => n + 1), []);
  return {
    search,
    setSearch,
    searching,
    complete,
    /** Searching, with the complete list still on its way. */
    awaitingList: searching && complete === null,
    matches,
    page,
    setPage,
    pageOfMatches: pageSlice(matches, page, pageSize),
    pagesOfMatches: pageCount(matches.length, pageSize),
    refresh,
  };
}
