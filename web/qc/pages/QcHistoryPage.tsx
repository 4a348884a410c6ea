// "/qc-history": every saved review, 20 to a page, newest first.
import { useEffect, useRef, useState } from 'react';
import { ChevronLeft, ChevronRight, LoaderCircle } from 'lucide-react';
import { AppLayout, Button, Card, CardContent, CardHeader, CardTitle } from '../../core/components';
import { useOpenFloaterOnShow } from '../../core/hooks';
import { qcReviewService } from '../services/qcReviewService';
import type { QcHistoryItem } from '../types';
import { historyPager, QC_HISTORY_PAGE_SIZE, reviewCountText } from './qcPageRules';
import { errorText, QcPageHead, ReviewsTable } from './QcReviewCells';

export function QcHistoryPage() {
  useOpenFloaterOnShow('Failed to auto-open QC floater:');
  const [items, setItems] = useState<QcHistoryItem[]>([]);
  const [total, setTotal] = useState(0);
  const [page, setPage] = useState(1);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  // Bumped by "Try again": the same page is asked for once more.
  const [attempt, setAttempt] = useState(0);
  const hadRows = useRef(false);

  useEffect(() => {
    let alive = true;
    setLoading(true);
    setError(null);
    qcReviewService
      .listHistory(page, QC_HISTORY_PAGE_SIZE)
      .then((list) => {
        if (!alive) return;
        setItems(list.items ?? []);
        setTotal(list.total ?? 0);
      })
      .catch((err) => alive && setError(errorText(err)))
      .finally(() => alive && setLoading(false));
    return () => {
      alive = false;
    };
  }, [page, attempt]);

  useEffect(() => {
    if (!loading) hadRows.current = items.length > 0;
  }, [loading, items]);

  const pager = historyPager(page, items.length, total);

  return (
    <AppLayout>
      <div data-page="qc-history" className="h-full overflow-y-auto">
        <div className="mx-auto max-w-6xl space-y-6 p-6">
          <QcPageHead
            title="QC History"
            subtitle={
              <p className="text-sm text-gray-600 dark:text-gray-400" data-testid="qc-history-count">
                {reviewCountText(total)}
              </p>
            }
          />
          <Card data-card="history">
              <CardHeader className="flex flex-row items-center justify-between">
                <CardTitle className="text-lg">All reviews</CardTitle>
                {!loading && !error && items.length > 0 && (
                  <span className="text-sm text-gray-500" data-testid="qc-history-range">
                    {pager.rangeText}
                  </span>
                )}
              </CardHeader>
              <CardContent>
                {error ? (
                  <div role="alert" data-testid="qc-history-error" className="flex items-center gap-3 rounded-md border border-red-200 bg-red-50 p-3 text-sm text-red-700 dark:border-red-900 dark:bg-red-950/40 dark:text-red-300">
                    <span className="flex-1">{error}</span>
                    <Button variant="outline" size="sm" disabled={loading} onClick={() => setAttempt((n) => n + 1)}>
                      Try again
                    </Button>
                  </div>
                ) : (
                  <ReviewsTable items={items} loading={loading} variant="history" emptyHint="Run an edit on the QC Review page and click Save to log it here." />
                )}
                {items.length > 0 && (
                  <div className="flex items-center justify-between pt-3 text-sm">
                    <span data-testid="qc-history-page">{pager.pageText}</span>
                    <div className="flex gap-2">
                      <Button variant="outline" size="sm" aria-label="Previous page" disabled={page <= 1 || loading} onClick={() => setPage((p) => Math.max(1, p - 1))}>
                        <ChevronLeft className="h-4 w-4" />
                      </Button>
                      <Button
                        variant="outline"
                        size="sm"
                        aria-label="Next page"
                        disabled={page >= pager.pages || loading}
                        onClick={() => setPage((p) => Math.min(pager.pages, p + 1))}
                      >
                        <ChevronRight className="h-4 w-4" />
                      </Button>
                    </div>
                  </div>
                )}
              </CardContent>
            </Card>
          {loading && hadRows.current && (
            <p className="flex items-center gap-2 text-sm text-gray-500" data-testid="qc-history-loading">
              <LoaderCircle className="h-4 w-4 animate-spin" />
              Loading…
            </p>
          )}
        </div>
      </div>
    </AppLayout>
  );
}
