// "Dravik-wide QC": the QC team's figures from the reporting system's analytics.
import { insightsService } from '../services/insightsService';
import { asList, asText, formatCount, formatInsightNumber, formatIstHour, num } from '../rules/format';
import { useSortableRows, type Accessors } from '../rules/sorting';
import { InsightsError, InsightsKpiCard, InsightsLoading, NoData, NoDataRow, SectionHeading, SortableHeader, useInsightsLoad } from './shared';

type Kpis = Record<string, unknown>;
interface LeaderRow {
  facilitator_id?: number;
  name?: string | null;
  email?: string;
  reports?: number;
  median_minutes?: number;
}
interface HourRow {
  hour?: string | null;
  count?: number;
}

const LEADER_ACCESSORS: Accessors<LeaderRow> = {
  who: (r) => asText(r.name) || asText(r.email),
  reports: (r) => num(r.reports),
  median: (r) => num(r.median_minutes),
};

export function ClickhousePanel() {
  const { loading, error, data } = useInsightsLoad(() =>
    Promise.all([insightsService.getClickhouseKpis<Kpis>(), insightsService.getClickhouseLeaderboard<Kpis>(7, 30), insightsService.getClickhouseHourly<Kpis>(1)]),
  );
  if (loading) return <InsightsLoading />;
  if (error || !data) return <InsightsError message={error ?? 'Failed to load'} />;
  const [k, board, hourly] = data;
  const kpis = k ?? {};
  return (
    <div data-panel="clickhouse">
      <div className="grid grid-cols-2 gap-3 md:grid-cols-3 xl:grid-cols-6">
        <InsightsKpiCard label="QC today" value={formatCount(kpis.qc_today)} />
        <InsightsKpiCard label="QC this week" value={formatCount(kpis.qc_week)} />
        <InsightsKpiCard label="QC last 30d" value={formatCount(kpis.qc_month)} />
        <InsightsKpiCard label="Median min/report" value={formatInsightNumber(kpis.median_minutes_per_report, 1)} sub="rad-submit → QC-submit, last 7d" />
        <InsightsKpiCard label="Accept rate" value={formatInsightNumber(kpis.accept_rate_pct, 1, '%')} sub="ReportQcs, last 7d" />
        <InsightsKpiCard label="Active now" value={formatInsightNumber(kpis.active_users_last_hour)} sub={`${formatInsightNumber(kpis.on_break_now)} on break`} />
      </div>
      <SectionHeading title="Last 7 days — leaderboard" />
      <Leaderboard rows={asList<LeaderRow>(board?.items)} />
      <SectionHeading title="Last 24h — hourly" />
      <HourlyBars rows={asList<HourRow>(hourly?.items)} />
    </div>
  );
}

function Leaderboard({ rows }: { rows: LeaderRow[] }) {
  const { rows: sorted, sort, onSort } = useSortableRows(rows, { key: 'reports', direction: 'desc' }, LEADER_ACCESSORS);
  const head = (label: string, key: string, align: 'left' | 'right' = 'left') => (
    <SortableHeader label={label} align={align} active={sort.key === key} direction={sort.direction} onClick={() => onSort(key)} />
  );
  return (
    <table className="w-full text-sm" data-table="leaderboard">
      <thead>
        <tr>
          {head('QC peep', 'who')}
          {head('Reports (7d)', 'reports', 'right')}
          {head('Median min', 'median', 'right')}
        </tr>
      </thead>
      <tbody>
        {sorted.length === 0 && <NoDataRow columns={3} />}
        {sorted.map((r, i) => (
          <tr key={`${asText(r.email)}-${i}`} className="border-t border-gray-100 dark:border-gray-800">
            <td className="px-2 py-1.5">
              <div>{asText(r.name) || asText(r.email)}</div>
              <div className="text-xs text-gray-500 dark:text-gray-400">{asText(r.email)}</div>
            </td>
            <td className="px-2 py-1.5 text-right">{formatCount(r.reports)}</td>
            <td className="px-2 py-1.5 text-right">{formatInsightNumber(r.median_minutes, 1)}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

function HourlyBars({ rows }: { rows: HourRow[] }) {
  if (rows.length === 0) return <NoData />;
  const largest = Math.max(1, ...rows.map((r) => num(r.count) ?? 0));
  return (
    <div className="space-y-1" data-hourly>
      {rows.map((r, i) => {
        const count = num(r.count) ?? 0;
        return (
          <div key={i} className="flex items-center gap-2 text-xs">
            <span className="w-14 text-gray-500 dark:text-gray-400">{formatIstHour(r.hour)}</span>
            <div className="h-3 flex-1 rounded bg-gray-100 dark:bg-gray-800">
              <div className="h-3 rounded bg-indigo-500" style={{ width: `${(count / largest) * 100}%` }} title={String(count)} />
            </div>
            <span className="w-10 text-right">{count}</span>
          </div>
        );
      })}
    </div>
  );
}
