// Building blocks shared by the insights tabs and overlays. Back-end text is always rendered as
// text nodes.
import { useEffect, useState, type ReactNode } from 'react';
import { AlertTriangle, ArrowDown, ArrowUp, ArrowUpDown, Loader2 } from 'lucide-react';
import { fidelityColour, TONE_BAR, asText, num } from '../rules/format';
import type { SortDirection } from '../rules/sorting';

export function InsightsKpiCard({ label, value, sub, valueClass = '' }: { label: string; value: ReactNode; sub?: ReactNode; valueClass?: string }) {
  return (
    <div className="rounded-lg border border-gray-200 bg-white p-3 dark:border-surface-700 dark:bg-surface-800" data-kpi={label}>
      <div className="text-[11px] font-medium uppercase tracking-wide text-gray-500 dark:text-gray-400">{label}</div>
      <div className={`mt-1 text-2xl font-semibold ${valueClass}`} data-kpi-value>
        {value}
      </div>
      {sub !== undefined && sub !== null && sub !== '' && <div className="mt-0.5 text-xs text-gray-500 dark:text-gray-400" data-kpi-sub>{sub}</div>}
    </div>
  );
}

export function InsightsLoading({ message = 'Loading…' }: { message?: string }) {
  return (
    <div className="flex items-center gap-2 py-6 text-sm text-gray-500 dark:text-gray-400" data-insights-loading>
      <Loader2 className="h-4 w-4 animate-spin" />
      {message}
    </div>
  );
}

export function InsightsError({ message }: { message: string }) {
  return (
    <div className="flex items-center gap-2 rounded-md border border-rose-200 dark:border-rose-900 bg-rose-50 dark:bg-rose-950/40 p-3 text-sm text-rose-700 dark:text-rose-300" role="alert" data-insights-error>
      <AlertTriangle className="h-4 w-4 shrink-0" />
      <span>{message}</span>
    </div>
  );
}

const ALIGN = { left: 'text-left', right: 'text-right', center: 'text-center' } as const;

export function SortableHeader({ label, align = 'left', active, direction, onClick }: {
  label: string;
  align?: 'left' | 'right' | 'center';
  active: boolean;
  direction: SortDirection;
  onClick: () => void;
}) {
  const Icon = active ? (direction === 'asc' ? ArrowUp : ArrowDown) : ArrowUpDown;
  const arrow = <Icon className={`h-3 w-3 ${active ? '' : 'opacity-30'}`} aria-hidden />;
  return (
    <th className={`px-2 py-1.5 ${ALIGN[align]} text-xs font-medium text-gray-500 dark:text-gray-400`} aria-sort={active ? (direction === 'asc' ? 'ascending' : 'descending') : 'none'}>
      <button type="button" className="inline-flex items-center gap-1 hover:text-gray-800 dark:hover:text-gray-200" onClick={onClick}>
        {align === 'right' && arrow}
        {label}
        {align !== 'right' && arrow}
      </button>
    </th>
  );
}

export const NoDataRow = ({ columns, text = 'No data' }: { columns: number; text?: string }) => (
  <tr>
    <td colSpan={columns} className="px-2 py-4 text-center text-sm text-gray-500 dark:text-gray-400">
      {text}
    </td>
  </tr>
);

export const NoData = () => <div className="py-3 text-sm text-gray-500 dark:text-gray-400">No data</div>;

interface SectionStat {
  n?: number;
  avg_similarity_pct?: number;
}

export function SectionFidelityBars({ sections, total }: { sections: unknown; total: unknown }) {
  const t = num(total) ?? 0;
  const rows = Object.entries(sections && typeof sections === 'object' ? (sections as Record<string, SectionStat>) : {})
    .filter(([, s]) => (num(s?.n) ?? 0) > 0)
    .sort((a, b) => (b[1].n as number) - (a[1].n as number));
  if (rows.length === 0) return <div className="py-3 text-sm text-gray-500 dark:text-gray-400">No section data</div>;
  return (
    <div className="space-y-1.5" data-section-bars>
      {rows.map(([name, s]) => {
        const n = s.n as number;
        const avg = num(s.avg_similarity_pct) ?? 0;
        const coverage = t > 0 ? Math.round((n / t) * 100) : 0;
        return (
          <div key={name} className={`flex items-center gap-2 text-xs ${avg === 0 ? 'opacity-50' : ''}`} data-section={name}>
            <span className="w-32 truncate" title={name}>{name}</span>
            <div className="relative h-3 flex-1 rounded bg-gray-100 dark:bg-gray-800">
              <div className={`h-3 rounded ${TONE_BAR[fidelityColour(avg)]}`} style={{ width: `${Math.max(0, Math.min(100, avg))}%` }} />
              <span className="absolute right-1 top-0 text-[10px] leading-3">{Math.round(avg)}%</span>
            </div>
            <span className="w-24 text-gray-500 dark:text-gray-400" title={`Found in ${n} of ${t} reviews (${coverage}% coverage)`}>
              n={n}
              {n < t && t > 0 ? ` (${coverage}%)` : ''}
            </span>
          </div>
        );
      })}
    </div>
  );
}

/** Fetches everything at once; answers that arrive after the caller left are dropped. */
export function useInsightsLoad<T extends unknown[]>(load: () => Promise<T>, deps: unknown[] = []) {
  const [state, setState] = useState<{ loading: boolean; error: string | null; data: T | null }>({ loading: true, error: null, data: null });
  useEffect(() => {
    let live = true;
    setState({ loading: true, error: null, data: null });
    load().then(
      (data) => live && setState({ loading: false, error: null, data }),
      (err: unknown) => live && setState({ loading: false, error: errorMessage(err, 'Failed to load'), data: null }),
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, deps);
  return state;
}

export const errorMessage = (err: unknown, fallback: string) => (err instanceof Error && err.message ? err.message : asText((err as { message?: unknown })?.message) || fallback);

export const SectionHeading = ({ title, note, right }: { title: string; note?: ReactNode; right?: ReactNode }) => (
  <div className="mb-2 mt-6 flex items-baseline gap-2">
    <h3 className="text-sm font-semibold">{title}</h3>
    {note && <span className="text-xs text-gray-500 dark:text-gray-400">{note}</span>}
    {right && <div className="ml-auto">{right}</div>}
  </div>
);
