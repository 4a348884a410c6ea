// "/qc-dashboard": the reviewer's totals, pass rate and change mix, and the latest reviews.
import { useEffect, useState } from 'react';
import { Link } from 'react-router';
import { AppLayout, Badge, Card, CardContent, CardHeader, CardTitle, mergeClassNames } from '../../core/components';
import { useOpenFloaterOnShow } from '../../core/hooks';
import { qcReviewService } from '../services/qcReviewService';
import type { QcHistoryItem, QcStats } from '../types';
import { changeMix, formatChangeType, passRate, QC_RECENT_COUNT } from './qcPageRules';
import { errorText, QcPageHead, ReviewsTable } from './QcReviewCells';

const BAND_CLASSES = {
  green: { badge: 'bg-green-100 text-green-800 dark:bg-green-900/40 dark:text-green-300', bar: 'bg-green-500' },
  amber: { badge: 'bg-amber-100 text-amber-800 dark:bg-amber-900/40 dark:text-amber-300', bar: 'bg-amber-500' },
  red: { badge: 'bg-red-100 text-red-800 dark:bg-red-900/40 dark:text-red-300', bar: 'bg-red-500' },
};
const MIX_COLOURS = ['bg-blue-500', 'bg-green-500', 'bg-purple-500', 'bg-amber-500'];

// Decoration only: a fixed rising line, not data.
const SPARK = [4, 6, 5, 8, 7, 10, 9, 12, 11, 14, 12, 16];
function Sparkline() {
  const w = 120;
  const h = 48;
  const min = Math.min(...SPARK);
  const max = Math.max(...SPARK);
  const pts = SPARK.map((v, i) => [(i / (SPARK.length - 1)) * w, 4 + (1 - (v - min) / (max - min)) * (h - 8)] as const);
  const line = pts.map(([x, y]) => `${x.toFixed(1)},${y.toFixed(1)}`).join(' ');
  return (
    <svg width={w} height={h} viewBox={`0 0 ${w} ${h}`} aria-hidden="true">
      <defs>
        <linearGradient id="qc-spark" x1="0" y1="0" x2="0" y2="1">
          <stop offset="0%" stopColor="#3b82f6" stopOpacity={0.3} />
          <stop offset="100%" stopColor="#3b82f6" stopOpacity={0} />
        </linearGradient>
      </defs>
      <polygon points={`0,${h} ${line} ${w},${h}`} fill="url(#qc-spark)" />
      <polyline points={line} fill="none" stroke="#3b82f6" strokeWidth={1.5} />
    </svg>
  );
}

const Pulse = ({ className }: { className: string }) => <div className={mergeClassNames('animate-pulse rounded bg-gray-200 dark:bg-gray-700', className)} />;

export function QcDashboardPage() {
  useOpenFloaterOnShow('Failed to auto-open QC floater:');
  const [stats, setStats] = useState<QcStats | null>(null);
  const [recent, setRecent] = useState<QcHistoryItem[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let alive = true;
    setLoading(true);
    setError(null);
    Promise.all([qcReviewService.getStats(), qcReviewService.listHistory(1, QC_RECENT_COUNT)])
      .then(([s, list]) => {
        if (!alive) return;
        setStats(s);
        setRecent(list.items ?? []);
      })
      .catch((err) => alive && setError(errorText(err)))
      .finally(() => alive && setLoading(false));
    return () => {
      alive = false;
    };
  }, []);

  const total = stats?.total ?? 0;
  const thisWeek = stats?.this_week ?? 0;
  const { rate, band } = passRate(stats);
  const mix = changeMix(stats?.by_change_type);

  return (
    <AppLayout>
      <div data-page="qc-dashboard" className="h-full overflow-y-auto">
        <div className="mx-auto max-w-6xl space-y-6 p-6">
          <QcPageHead title="QC Overview" subtitle={<p className="text-sm text-gray-600 dark:text-gray-400">Your QC review activity at a glance.</p>} />
          {error && (
            <div role="alert" data-testid="qc-dashboard-error" className="rounded-md border border-red-200 bg-red-50 p-3 text-sm text-red-700 dark:border-red-900 dark:bg-red-950/40 dark:text-red-300">
              {error}
            </div>
          )}
          <div className="grid gap-4 md:grid-cols-3">
            <Card data-card="total">
              <CardHeader>
                <CardTitle className="text-sm font-medium text-gray-600 dark:text-gray-400">Total Reviews</CardTitle>
              </CardHeader>
              <CardContent className="flex items-end justify-between gap-2">
                <div className="space-y-1">
                  {loading ? <Pulse className="h-8 w-20" /> : <p className="text-3xl font-semibold" data-value="">{total.toLocaleString()}</p>}
                  {!loading && thisWeek > 0 && <Badge className="bg-green-100 text-green-800 dark:bg-green-900/40 dark:text-green-300">+{thisWeek} this week</Badge>}
                  <p className="text-xs text-gray-500">all time</p>
                </div>
                <Sparkline />
              </CardContent>
            </Card>
            <Card data-card="pass-rate">
              <CardHeader>
                <CardTitle className="text-sm font-medium text-gray-600 dark:text-gray-400">Critic Pass Rate</CardTitle>
              </CardHeader>
              <CardContent className="space-y-2">
                {loading ? (
                  <Pulse className="h-8 w-20" />
                ) : (
                  <div className="flex items-center gap-2">
                    <p className="text-3xl font-semibold" data-value="">
                      {rate}%
                    </p>
                    {band && total > 0 && (
                      <Badge className={BAND_CLASSES[band.tone].badge} data-band={band.label}>
                        {band.label}
                      </Badge>
                    )}
                  </div>
                )}
                <p className="text-xs text-gray-500">
                  {stats?.passed ?? 0} of {total} reviews
                </p>
                <div className="h-2 rounded bg-gray-100 dark:bg-gray-800">
                  <div className={mergeClassNames('h-2 rounded', band ? BAND_CLASSES[band.tone].bar : 'bg-gray-300')} style={{ width: `${rate}%` }} />
                </div>
              </CardContent>
            </Card>
            <Card data-card="change-mix">
              <CardHeader>
                <CardTitle className="text-sm font-medium text-gray-600 dark:text-gray-400">Change Type Mix</CardTitle>
                <p className="text-xs text-gray-500">last 30 days</p>
              </CardHeader>
              <CardContent className="space-y-2">
                {loading ? (
                  <Pulse className="h-16 w-full" />
                ) : mix.length === 0 ? (
                  <p className="text-sm text-gray-500">No activity in the last 30 days.</p>
                ) : (
                  mix.map((m, i) => (
                    <div key={m.key} className="flex items-center gap-2 text-sm" data-mix={m.key}>
                      <span className="w-28 truncate">{formatChangeType(m.key)}</span>
                      <div className="h-2 flex-1 rounded bg-gray-100 dark:bg-gray-800">
                        <div className={mergeClassNames('h-2 rounded', MIX_COLOURS[i])} style={{ width: `${m.percent}%` }} />
                      </div>
                      <span className="w-10 text-right tabular-nums" data-percent="">
                        {m.percent}%
                      </span>
                    </div>
                  ))
                )}
              </CardContent>
            </Card>
          </div>
          <Card data-card="recent">
            <CardHeader className="flex flex-row items-center justify-between">
              <CardTitle className="flex items-center gap-2 text-lg">
                Recent Reviews
                <span className="animate-pulse rounded-full bg-red-100 px-2 py-0.5 text-xs font-medium text-red-700 dark:bg-red-900/40 dark:text-red-300">LIVE</span>
              </CardTitle>
              <Link to="/qc-history" className="text-sm text-primary-600 hover:underline">
                View All
              </Link>
            </CardHeader>
            <CardContent>
              <ReviewsTable items={recent} loading={loading} variant="recent" emptyHint="Run an edit on the QC Review page and click Save." />
              {!loading && recent.length > 0 && (
                <div className="flex items-center justify-between pt-3 text-sm text-gray-500">
                  <span>Showing {recent.length} most recent</span>
                  <Link to="/qc-history" className="text-primary-600 hover:underline">
                    View all reviews
                  </Link>
                </div>
              )}
            </CardContent>
          </Card>
        </div>
      </div>
    </AppLayout>
  );
}
