// "System Overview": the three figure cards and the most recent reports, loaded when the page
// shows and again after every report the floater generates.
import { useEffect, useId, type ReactNode } from 'react';
import { FileText, MoreHorizontal, TrendingDown, TrendingUp } from 'lucide-react';
import { listenEvent } from '../../core/bridge';
import { Button, Card, mergeClassNames } from '../../core/components';
import { useReportsStore, type ReportListItem } from '../../core/reports';
import { useAppStore } from '../../core/stores';
import { useDashboardStore } from './dashboardStore';
import { BAR_CLASS, SPARK_HEIGHT, SPARK_WIDTH, modalityRows, sparklinePaths, weekBadge, weekCaption } from './figures';
import { lastUpdated, patientText, relativeTime, statusTone } from './recentRows';

const figure = (n: number | null | undefined) => (n ?? 0).toLocaleString();

function Sparkline({ counts }: { counts: number[] }) {
  const gradient = useId();
  const { line, area } = sparklinePaths(counts);
  return (
    <svg width={SPARK_WIDTH} height={SPARK_HEIGHT} viewBox={`0 0 ${SPARK_WIDTH} ${SPARK_HEIGHT}`} opacity={0.8} aria-hidden="true" data-testid="sparkline">
      <defs>
        <linearGradient id={gradient} x1="0" y1="0" x2="0" y2="1">
          <stop offset="0%" stopColor="#3b82f6" stopOpacity={0.3} />
          <stop offset="100%" stopColor="#3b82f6" stopOpacity={0} />
        </linearGradient>
      </defs>
      <path d={area} fill={`url(#${gradient})`} />
      <path data-line="" d={line} fill="none" stroke="#3b82f6" strokeWidth={1.5} />
    </svg>
  );
}

function FigureCard({ title, testId, children }: { title: string; testId: string; children: ReactNode }) {
  return (
    <Card data-testid={testId} className="flex min-h-[140px] flex-col p-5">
      <h3 className="text-sm font-medium text-gray-600 dark:text-gray-400">{title}</h3>
      {children}
    </Card>
  );
}

function WeekBadge({ pct }: { pct: number | null }) {
  const badge = weekBadge(pct);
  if (!badge) return null;
  const Arrow = badge.rising ? TrendingUp : TrendingDown;
  return (
    <span
      data-testid="week-badge"
      data-rising={badge.rising}
      className={mergeClassNames(
        'inline-flex items-center gap-1 rounded-full px-2 py-0.5 text-xs font-medium',
        badge.rising ? 'bg-emerald-100 text-emerald-700 dark:bg-emerald-900/40 dark:text-emerald-300' : 'bg-red-100 text-red-700 dark:bg-red-900/40 dark:text-red-300',
      )}
    >
      <Arrow className="h-3 w-3" aria-hidden="true" />
      {badge.text}
    </span>
  );
}

function ModalityMix({ mix }: { mix: { modality: string; count: number }[] }) {
  const rows = modalityRows(mix);
  if (rows.length === 0) return <p className="mt-4 text-sm text-gray-500">No modality data yet</p>;
  return (
    <ul className="mt-3 space-y-2">
      {rows.map((r, i) => (
        <li key={`${r.modality}-${i}`} data-modality={r.modality} className="flex items-center gap-2 text-xs">
          <span className="w-12 truncate font-medium text-gray-700 dark:text-gray-300">{r.modality}</span>
          <span className="h-2 flex-1 overflow-hidden rounded-full bg-gray-100 dark:bg-gray-800">
            <span data-colour={r.colour} className={mergeClassNames('block h-full rounded-full', BAR_CLASS[r.colour])} style={{ width: `${r.share}%` }} />
          </span>
          <span className="w-9 text-right tabular-nums text-gray-600 dark:text-gray-400">{r.share}%</span>
        </li>
      ))}
    </ul>
  );
}

const TONE_CLASS = {
  final: 'bg-emerald-100 text-emerald-800 dark:bg-emerald-900/40 dark:text-emerald-300',
  draft: 'bg-amber-100 text-amber-800 dark:bg-amber-900/40 dark:text-amber-300',
  other: 'bg-gray-100 text-gray-600 dark:bg-gray-800 dark:text-gray-300',
};

function StatusChip({ status }: { status: string }) {
  const tone = statusTone(status);
  return (
    <span data-tone={tone} className={mergeClassNames('inline-flex rounded-full px-2.5 py-0.5 text-xs font-medium', TONE_CLASS[tone])}>
      {status}
    </span>
  );
}

const COLUMNS = ['Report ID', 'Study Name', 'Patient', 'Status', 'Last Updated', 'Action'];

function RecentRow({ report, onOpen }: { report: ReportListItem; onOpen: (id: number) => void }) {
  return (
    <tr
      data-report-id={report.report_id}
      onClick={() => onOpen(report.report_id)}
      className="cursor-pointer border-t border-gray-100 hover:bg-gray-50 dark:border-gray-800 dark:hover:bg-gray-800/50"
    >
      <td className="px-4 py-3 font-mono text-xs text-gray-600 dark:text-gray-400">{report.order_id}</td>
      <td className="px-4 py-3">
        <span className="block max-w-[200px] truncate font-medium" title={report.study_name}>
          {report.study_name}
        </span>
      </td>
      <td className="px-4 py-3 text-gray-600 dark:text-gray-400">{patientText(report.patient_age, report.patient_gender)}</td>
      <td className="px-4 py-3">
        <StatusChip status={report.status} />
      </td>
      <td className="px-4 py-3 text-gray-600 dark:text-gray-400">{relativeTime(lastUpdated(report))}</td>
      <td className="px-4 py-3">
        {/* Offers nothing yet; a click on it must not open the row. */}
        <Button variant="ghost" size="sm" className="h-7 px-2" aria-label="Report actions" onClick={(e) => e.stopPropagation()}>
          <MoreHorizontal className="h-4 w-4" aria-hidden="true" />
        </Button>
      </td>
    </tr>
  );
}

function RecentReports() {
  const reports = useReportsStore((s) => s.reports);
  const isLoading = useReportsStore((s) => s.isLoading);
  const toArchive = () => useAppStore.getState().setCurrentSection('reports');
  const open = (id: number) => {
    const { setPendingReportOpen, setCurrentSection } = useAppStore.getState();
    setPendingReportOpen(id);
    setCurrentSection('reports');
  };

  let body: ReactNode;
  if (isLoading) {
    body = Array.from({ length: 5 }, (_, i) => (
      <tr key={i} data-placeholder="" className="border-t border-gray-100 dark:border-gray-800">
        {COLUMNS.map((c) => (
          <td key={c} className="px-4 py-3">
            <span className="block h-4 animate-pulse rounded bg-gray-100 dark:bg-gray-800" />
          </td>
        ))}
      </tr>
    ));
  } else if (reports.length === 0) {
    body = (
      <tr>
        <td colSpan={COLUMNS.length} className="px-4 py-10 text-center">
          <FileText className="mx-auto mb-2 h-8 w-8 text-gray-400" aria-hidden="true" />
          <p className="font-medium">No reports yet</p>
          <p className="text-sm text-gray-500">Use the floater to generate your first report</p>
        </td>
      </tr>
    );
  } else {
    body = reports.map((r) => <RecentRow key={r.report_id} report={r} onOpen={open} />);
  }

  return (
    <Card data-testid="recent-reports" className="overflow-hidden">
      <div className="flex items-center justify-between px-4 py-3">
        <h2 className="text-lg font-semibold">Recent Reports</h2>
        <Button variant="link" size="sm" onClick={toArchive}>
          View All
        </Button>
      </div>
      <div className="overflow-x-auto">
        <table className="w-full text-left text-sm">
          <thead className="bg-gray-50 text-xs uppercase text-gray-500 dark:bg-gray-900/40">
            <tr>
              {COLUMNS.map((c) => (
                <th key={c} className="px-4 py-2 font-medium">
                  {c}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>{body}</tbody>
        </table>
      </div>
      {!isLoading && reports.length > 0 && (
        <div className="flex items-center justify-between border-t border-gray-100 px-4 py-3 text-sm text-gray-500 dark:border-gray-800">
          <span>Showing {reports.length} most recent reports</span>
          <Button variant="link" size="sm" onClick={toArchive}>
            View all reports
          </Button>
        </div>
      )}
    </Card>
  );
}

export function DashboardPage() {
  const stats = useDashboardStore((s) => s.stats);

  useEffect(() => {
    const load = () => {
      void useDashboardStore.getState().fetchStats();
      void useReportsStore.getState().fetchReports();
    };
    load();
    let unlisten: (() => void) | null = null;
    let gone = false;
    listenEvent('report-generated', load)
      .then((u) => (gone ? u() : (unlisten = u)))
      .catch((err) => console.error('Failed to listen for generated reports:', err));
    return () => {
      gone = true;
      unlisten?.();
    };
  }, []);

  return (
    <div data-page="dashboard" className="h-full space-y-6 overflow-y-auto p-6">
      <div>
        <h1 className="text-2xl font-bold">System Overview</h1>
        <p className="text-sm text-gray-600 dark:text-gray-400">Real-time monitoring of radiology department performance.</p>
      </div>
      <div className="grid grid-cols-1 gap-4 md:grid-cols-3">
        <FigureCard title="Total Reports" testId="total-reports">
          <div className="mt-2 flex items-end justify-between gap-2">
            <span data-figure="" className="text-3xl font-bold tabular-nums">
              {figure(stats.totalReports)}
            </span>
            <Sparkline counts={stats.dailyReportCounts ?? []} />
          </div>
          <p className="mt-auto pt-2 text-xs text-gray-500">last 7 days trend</p>
        </FigureCard>
        <FigureCard title="Reports This Week" testId="reports-this-week">
          <div className="mt-2 flex items-center gap-3">
            <span data-figure="" className="text-3xl font-bold tabular-nums">
              {figure(stats.reportsThisWeek)}
            </span>
            <WeekBadge pct={stats.weekOverWeekPct} />
          </div>
          <p className="mt-auto pt-2 text-xs text-gray-500">{weekCaption(stats.weekOverWeekPct)}</p>
        </FigureCard>
        <FigureCard title="Modality Mix" testId="modality-mix">
          <ModalityMix mix={stats.modalityMix ?? []} />
        </FigureCard>
      </div>
      <RecentReports />
    </div>
  );
}
