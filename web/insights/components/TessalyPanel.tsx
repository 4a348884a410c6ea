// "On Tessaly": the reviews made with the assistant.
import { memo } from 'react';
import { insightsService } from '../services/insightsService';
import { asList, asText, DASH, formatCount, formatInsightNumber, formatIst, formatWeek, heatAlpha, num } from '../rules/format';
import { useSortableRows, type Accessors } from '../rules/sorting';
import { InsightsError, InsightsKpiCard, InsightsLoading, NoData, NoDataRow, SectionHeading, SortableHeader, useInsightsLoad } from './shared';
import { WindowedTable } from './WindowedTable';

type Obj = Record<string, unknown>;
interface UserRow {
  email?: string;
  reviews?: number;
  reviews_week?: number;
  avg_iterations?: number;
  critic_pass_pct?: number;
  top_change_type?: string | null;
  last_used?: string | null;
}

const USER_ACCESSORS: Accessors<UserRow> = {
  email: (r) => asText(r.email),
  reviews: (r) => num(r.reviews),
  reviews_week: (r) => num(r.reviews_week),
  avg_iterations: (r) => num(r.avg_iterations),
  critic_pass_pct: (r) => num(r.critic_pass_pct),
  top_change_type: (r) => asText(r.top_change_type),
  last_used: (r) => (r.last_used ? Date.parse(r.last_used) : null),
};

export function TessalyPanel({ onOpenUser }: { onOpenUser: (email: string) => void }) {
  const s = insightsService;
  const { loading, error, data } = useInsightsLoad(() =>
    Promise.all([
      s.getTessalyKpis<Obj>(),
      s.getTessalyUsers<Obj>(),
      s.getTessalyAdoption<Obj>(),
      s.getTessalyChangeTypes<Obj>(),
      s.getTessalyHeatmap<Obj>(),
      s.getTessalyCriticFailures<Obj>(30, 10),
    ]),
  );
  if (loading) return <InsightsLoading />;
  if (error || !data) return <InsightsError message={error ?? 'Failed to load'} />;
  const [k, users, adoption, types, heat, failures] = data;
  const kpis = k ?? {};
  return (
    <div data-panel="tessaly">
      <div className="grid grid-cols-2 gap-3 md:grid-cols-4">
        <InsightsKpiCard label="Reviews today" value={formatCount(kpis.tessaly_today)} />
        <InsightsKpiCard label="Reviews this week" value={formatCount(kpis.tessaly_week)} />
        <InsightsKpiCard label="Critic pass" value={formatInsightNumber(kpis.critic_pass_pct, 1, '%')} sub="all-time" />
        <InsightsKpiCard label="Avg iterations / review" value={formatInsightNumber(kpis.avg_iterations, 2)} sub="lower = better tool fit" />
        <InsightsKpiCard label="Active users (7d)" value={formatInsightNumber(kpis.active_users_week)} />
        <InsightsKpiCard label="Lifetime users" value={formatInsightNumber(kpis.lifetime_users)} />
        <InsightsKpiCard label="Reviews last 30d" value={formatCount(kpis.tessaly_month)} />
        <InsightsKpiCard label="Reviews all-time" value={formatCount(kpis.tessaly_total)} />
      </div>
      <SectionHeading title="Per-user activity on Tessaly" note="(click a row for full history)" />
      <UsersTable rows={asList<UserRow>(users?.items)} onOpenUser={onOpenUser} />
      <div className="mt-2 grid gap-6 md:grid-cols-2">
        <div>
          <SectionHeading title="Change-type mix" />
          <ChangeTypeBars rows={asList<Obj>(types?.items)} />
        </div>
        <div>
          <SectionHeading title="Adoption (weekly)" />
          <AdoptionList rows={asList<Obj>(adoption?.items)} />
        </div>
      </div>
      <SectionHeading
        title="Top critic-failure reasons"
        note={failures ? `(last ${asText(failures.window_days)}d — ${asText(failures.reviews_failed)} of ${asText(failures.reviews_in_window)} reviews failed)` : undefined}
      />
      <CriticFailureList answer={failures} />
      <SectionHeading title="When Tessaly is used — IST heatmap" />
      <UsageHeatmap answer={heat} />
    </div>
  );
}

// A row's texts, as its cells show them; the windowed table finds its widest rows by them. Kept
// per row, for the rows drawn again on a re-sort.
const cellsOf = new WeakMap<UserRow, string[]>();
function userCells(r: UserRow) {
  let cells = cellsOf.get(r);
  if (!cells) cellsOf.set(r, (cells = makeCells(r)));
  return cells;
}
const makeCells = (r: UserRow) => [
  asText(r.email),
  formatInsightNumber(r.reviews),
  formatInsightNumber(r.reviews_week),
  formatInsightNumber(r.avg_iterations, 2),
  formatInsightNumber(r.critic_pass_pct, 1, '%'),
  asText(r.top_change_type) || DASH,
  formatIst(r.last_used),
];

// Keyed by place in the table: a re-sort rewrites the rows' text where they stand, which costs the
// page far less than moving every row's nodes.
const UserTableRow = memo(function UserTableRow({ row: r, rowIndex, onOpenUser }: { row: UserRow; rowIndex?: number; onOpenUser: (email: string) => void }) {
  const [email, reviews, week, iterations, pass, change, last] = userCells(r);
  return (
    <tr className="cursor-pointer border-t border-gray-100 dark:border-gray-800 hover:bg-gray-50 dark:hover:bg-gray-800" onClick={() => r.email && onOpenUser(r.email)} data-row={email} aria-rowindex={rowIndex}>
      <td className="px-2 py-1.5">{email}</td>
      <td className="px-2 py-1.5 text-right">{reviews}</td>
      <td className="px-2 py-1.5 text-right">{week}</td>
      <td className="px-2 py-1.5 text-right">{iterations}</td>
      <td className="px-2 py-1.5 text-right">{pass}</td>
      <td className="px-2 py-1.5">{change}</td>
      <td className="px-2 py-1.5">{last}</td>
    </tr>
  );
});

function UsersTable({ rows, onOpenUser }: { rows: UserRow[]; onOpenUser: (email: string) => void }) {
  const { rows: sorted, sort, onSort } = useSortableRows(rows, { key: 'reviews', direction: 'desc' }, USER_ACCESSORS);
  const head = (label: string, key: string, align: 'left' | 'right' = 'right') => (
    <SortableHeader label={label} align={align} active={sort.key === key} direction={sort.direction} onClick={() => onSort(key)} />
  );
  return (
    <WindowedTable
      name="tessaly-users"
      className="w-full text-sm"
      columns={7}
      head={
        <>
          {head('Email', 'email', 'left')}
          {head('Reviews', 'reviews')}
          {head('Last 7d', 'reviews_week')}
          {head('Avg iters', 'avg_iterations')}
          {head('Pass %', 'critic_pass_pct')}
          {head('Top change', 'top_change_type', 'left')}
          {head('Last used', 'last_used', 'left')}
        </>
      }
      rows={sorted}
      source={rows}
      parts={userCells}
      renderRow={(r, i, rowIndex) => <UserTableRow key={i} row={r} rowIndex={rowIndex} onOpenUser={onOpenUser} />}
      empty={<NoDataRow columns={7} />}
      border="border-t border-gray-100 dark:border-gray-800"
    />
  );
}

function ChangeTypeBars({ rows }: { rows: Obj[] }) {
  if (rows.length === 0) return <NoData />;
  const largest = Math.max(1, ...rows.map((r) => num(r.count) ?? 0));
  return (
    <div className="space-y-1" data-change-types>
      {rows.map((r, i) => (
        <div key={i} className="flex items-center gap-2 text-xs">
          <span className="w-36 truncate" title={asText(r.change_type)}>{asText(r.change_type)}</span>
          <div className="h-3 flex-1 rounded bg-gray-100 dark:bg-gray-800">
            <div className="h-3 rounded bg-indigo-500" style={{ width: `${((num(r.count) ?? 0) / largest) * 100}%` }} />
          </div>
          <span className="w-10 text-right">{formatInsightNumber(r.count)}</span>
        </div>
      ))}
    </div>
  );
}

function AdoptionList({ rows }: { rows: Obj[] }) {
  if (rows.length === 0) return <NoData />;
  return (
    <ul className="space-y-1 text-xs" data-adoption>
      {rows.map((r, i) => (
        <li key={i} className="flex justify-between">
          <span>w/ {formatWeek(r.week)}</span>
          <span className="text-gray-600 dark:text-gray-300">
            {formatInsightNumber(r.distinct_users)} users · {formatInsightNumber(r.reviews)} reviews
          </span>
        </li>
      ))}
    </ul>
  );
}

function CriticFailureList({ answer }: { answer: Obj | null | undefined }) {
  if (!answer) return <NoData />;
  const reasons = asList<Obj>(answer.top_reasons);
  if (reasons.length === 0) {
    return <div className="text-sm text-emerald-700 dark:text-emerald-400">No critic failures in the last {asText(answer.window_days)} days. Good run.</div>;
  }
  const largest = Math.max(1, ...reasons.map((r) => num(r.count) ?? 0));
  return (
    <ul className="space-y-2" data-critic-failures>
      {reasons.map((r, i) => (
        <li key={i} className="text-xs">
          <div className="flex gap-2">
            <span className="flex-1 truncate" title={asText(r.reason)}>{asText(r.reason)}</span>
            <span>{formatInsightNumber(r.count)}</span>
            {(num(r.count_failed) ?? 0) > 0 && <span className="text-rose-700 dark:text-rose-400">({asText(r.count_failed)} failed)</span>}
          </div>
          <div className="mt-0.5 h-1 rounded bg-rose-100">
            <div className="h-1 rounded bg-rose-500" style={{ width: `${((num(r.count) ?? 0) / largest) * 100}%` }} />
          </div>
          <div className="mt-0.5 truncate font-mono text-[10px] italic text-gray-500 dark:text-gray-400" title={asText(r.sample)}>
            e.g. {asText(r.sample)}
          </div>
        </li>
      ))}
    </ul>
  );
}

const pad2 = (n: number) => String(n).padStart(2, '0');

function UsageHeatmap({ answer }: { answer: Obj | null | undefined }) {
  const max = num(answer?.max_count) ?? 0;
  if (!answer || max === 0) return <NoData />;
  const days = Array.isArray(answer.days) ? answer.days.map(asText) : [];
  const grid = Array.isArray(answer.grid) ? answer.grid : [];
  const hours = Array.from({ length: 24 }, (_, h) => h);
  return (
    <div data-heatmap>
      <div className="mb-1 flex text-xs text-gray-500 dark:text-gray-400">
        <span>Hours: 00 → 23 IST</span>
        <span className="ml-auto">Max: {max} reviews/hour</span>
      </div>
      <div className="inline-grid items-center text-[10px]" style={{ gridTemplateColumns: 'auto repeat(24, 18px)' }}>
        <span />
        {hours.map((h) => (
          <span key={h} className="text-center text-gray-500 dark:text-gray-400">{h % 3 === 0 ? pad2(h) : ''}</span>
        ))}
        {days.map((day, d) => {
          const row = Array.isArray(grid[d]) ? (grid[d] as unknown[]) : [];
          return [
            <span key={`l${d}`} className="pr-2 text-gray-500 dark:text-gray-400">{day}</span>,
            ...hours.map((h) => {
              const count = num(row[h]) ?? 0;
              const a = heatAlpha(count, max);
              return (
                <span
                  key={`${d}-${h}`}
                  data-cell={`${d}-${h}`}
                  style={{ height: 18, margin: 1, background: count > 0 ? `rgba(99, 102, 241, ${a})` : 'transparent' }}
                  className="rounded-sm"
                  title={`${day} ${pad2(h)}:00 IST — ${count} review${count === 1 ? '' : 's'}`}
                />
              );
            }),
          ];
        })}
      </div>
      <div className="mt-1 text-xs text-gray-500 dark:text-gray-400">Each cell = saved Tessaly reviews in that day-of-week × hour-of-day bucket (IST), all-time.</div>
    </div>
  );
}
