// The complete list behind a list's search: fetched while a search is active and again whenever
// `key` changes (the tab, a save); null while it is on its way. A later round drops the answers
// of earlier ones, and so does leaving the page.
import { useEffect, useRef, useState } from 'react';

export function useCompleteList<T>(searching: boolean, key: string, fetchAll: () => Promise<T[]>): T[] | null {
  const [complete, setComplete] = useState<T[] | null>(null);
  const fetchRef = useRef(fetchAll);
  fetchRef.current = fetchAll;
  const round = useRef(0);
  useEffect(() => {
    const mine = ++round.current;
    setComplete(null);
    if (!searching) return;
    fetchRef
      .current()
      .then((all) => {
        if (round.current === mine) setComplete(all);
      })
      .catch(() => {});
  }, [searching, key]);
  useEffect(() => () => void ++round.current, []);
  return complete;
}
