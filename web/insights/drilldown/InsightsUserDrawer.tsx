// One QC user: summary, weekly trend, per-section fidelity and every review made with Tessaly.
import { useEffect, useState } from 'react';
import { X } from 'lucide-react';
import { insightsService } from '../services/insightsService';
import { asList, asText, DASH, formatInsightNumber, formatIst, num } from '../rules/format';
import { useSortableRows, type Accessors } from '../rules/sorting';
import type { TrendEntry } from '../rules/trend';
import { errorMessage, InsightsError, InsightsKpiCard, InsightsLoading, NoDataRow, SectionFidelityBars, SectionHeading, SortableHeader } from '../components/shared';
import { fidelityEntry, type FidelityAnswer } from '../components/ImpactPanel';
import { ImpactTrendChart } from './ImpactTrendChart';
import { useEscape } from './useEscape';

type Obj = Record<string, unknown>;
interface ReviewRow {
  id?: string;
  created_at?: string;
  change_type?: string | null;
  execution_path?: string | null;
  iterations?: number;
  rejected_sections?: number;
  critic_passed?: boolean;
  escalated_to_full?: boolean;
  patient_id?: string | null;
  ch_report_id?: string | null;
  bridge_tier?: string | null;
  source_chars?: number;
  edit_chars?: number;
}

const ACCESSORS: Accessors<ReviewRow> = {
  when: (r) => (r.created_at ? Date.parse(r.created_at) : null),
  change: (r) => asText(r.change_type),
  path: (r) => asText(r.execution_path),
  iters: (r) => num(r.iterations),
  reject: (r) => num(r.rejected_sections),
  critic: (r) => (r.critic_passed ? 1 : 0),
  escalated: (r) => (r.escalated_to_full ? 1 : 0),
  pid: (r) => asText(r.patient_id),
  ch: (r) => r.ch_report_id ?? null,
  chars: (r) => num(r.source_chars),
};

export function InsightsUserDrawer({ email, onClose, onOpenReview, inert }: {
  email: string;
  onClose: () => void;
  onOpenReview: (id: string) => void;
  inert: boolean;
}) {
  const [detail, setDetail] = useState<Obj | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const [fidelity, setFidelity] = useState<FidelityAnswer | null>(null);
  const [trend, setTrend] = useState<Obj | null>(null);

  useEffect(() => {
    let live = true;
    setDetail(null);
    setError(null);
    setFidelity(null);
    setTrend(null);
    setLoading(true);
    insightsService.getTessalyUserDetail<Obj>(email).then(
      (d) => live && (setDetail(d ?? {}), setLoading(false)),
      (err: unknown) => live && (setError(errorMessage(err, 'Failed to load')), setLoading(false)),
    );
    insightsService.getFidelity<FidelityAnswer>().then((f) => live && setFidelity(f ?? null), () => {});
    insightsService.getImpactTrend<Obj>(email, 13).then((t) => live && setTrend(t ?? null), () => {});
    return () => {
      live = false;
    };
  }, [email]);
  useEscape(onClose, !inert);

  const summary = (detail?.summary ?? {}) as Obj;
  const series = asList<TrendEntry>(trend?.series);
  const entry = fidelityEntry(fidelity, email);
  const compared = num(entry?.n_compared) ?? 0;
  return (
    <div className={`fixed inset-0 z-40 flex justify-end bg-black/30 ${inert ? 'invisible' : ''}`} onClick={() => !inert && onClose()} data-user-drawer={email} aria-hidden={inert || undefined}>
      <div className="h-full w-full max-w-4xl overflow-y-auto bg-white p-6 shadow-xl dark:bg-surface-800" onClick={(e) => e.stopPropagation()} role="dialog">
        <div className="flex items-start gap-3">
          <div className="flex-1">
            <div className="text-xl font-semibold">{asText(detail?.name) || email}</div>
            <div className="text-sm text-gray-500 dark:text-gray-400">{email}</div>
            {detail && (
              <div className="mt-1 text-xs text-gray-500 dark:text-gray-400">
                Active since {formatIst(detail.active_since)} · Last used {formatIst(detail.last_used)}
                {detail.facilitator_id !== null && detail.facilitator_id !== undefined && ` · Facilitator #${asText(detail.facilitator_id)}`}
              </div>
            )}
          </div>
          <button type="button" aria-label="Close" onClick={onClose} className="rounded p-1 hover:bg-gray-100 dark:hover:bg-gray-700">
            <X className="h-5 w-5" />
          </button>
        </div>
        {loading && <InsightsLoading message="Loading user detail…" />}
        {error && <InsightsError message={error} />}
        {detail && (
          <>
            <div className="mt-4 grid grid-cols-5 gap-3">
              <InsightsKpiCard label="Total reviews" value={formatInsightNumber(summary.total_reviews)} />
              <InsightsKpiCard label="Last 7d" value={formatInsightNumber(summary.reviews_week)} />
              <InsightsKpiCard label="Critic pass" value={formatInsightNumber(summary.critic_pass_pct, 1, '%')} />
              <InsightsKpiCard label="Avg iters" value={formatInsightNumber(summary.avg_iterations, 2)} />
              <InsightsKpiCard label="Top change" value={<span className="text-base">{asText(summary.top_change_type) || DASH}</span>} />
            </div>
            {series.length > 0 && (
              <>
                <SectionHeading title="Time-per-report trend" note="(weekly median min, last 13 weeks · vertical marker = first Tessaly use)" />
                <ImpactTrendChart series={series} firstUse={trend?.first_tessaly_use as string | null} />
              </>
            )}
            {entry && compared > 0 && (
              <>
                <SectionHeading
                  title="Per-section fidelity vs Dravik submitted"
                  note={`(${compared} bridged review${compared === 1 ? '' : 's'} · overall ${formatInsightNumber(entry.avg_similarity_pct)}%)`}
                />
                <SectionFidelityBars sections={entry.by_section} total={compared} />
              </>
            )}
            <SectionHeading title="All Tessaly reviews" note="(click a row to see the full report)" />
            <ReviewsTable rows={asList<ReviewRow>(detail.reviews)} onOpenReview={onOpenReview} />
          </>
        )}
      </div>
    </div>
  );
}

function ReviewsTable({ rows, onOpenReview }: { rows: ReviewRow[]; onOpenReview: (id: string) => void }) {
  const { rows: sorted, sort, onSort } = useSortableRows(rows, { key: 'when', direction: 'desc' }, ACCESSORS);
  const head = (label: string, key: string, align: 'left' | 'right' | 'center' = 'left') => (
    <SortableHeader label={label} align={align} active={sort.key === key} direction={sort.direction} onClick={() => onSort(key)} />
  );
  return (
    <table className="w-full text-xs" data-table="user-reviews">
      <thead>
        <tr>
          {head('When (IST)', 'when')}
          {head('Change', 'change')}
          {head('Path', 'path')}
          {head('Iters', 'iters', 'right')}
          {head('Reject', 'reject', 'right')}
          {head('Critic', 'critic', 'center')}
          {head('Escalated', 'escalated', 'center')}
          {head('Patient ID', 'pid')}
          {head('CH report', 'ch')}
          {head('Src→Edit chars', 'chars', 'right')}
        </tr>
      </thead>
      <tbody>
        {sorted.length === 0 && <NoDataRow columns={10} text="No reviews" />}
        {sorted.map((r, i) => (
          <tr key={`${asText(r.id)}-${i}`} className="cursor-pointer border-t border-gray-100 dark:border-gray-800 hover:bg-gray-50 dark:hover:bg-gray-800" onClick={() => r.id && onOpenReview(r.id)} data-review={asText(r.id)}>
            <td className="px-2 py-1">{formatIst(r.created_at)}</td>
            <td className="px-2 py-1">{asText(r.change_type) || DASH}</td>
            <td className="px-2 py-1">{asText(r.execution_path) || DASH}</td>
            <td className="px-2 py-1 text-right">{formatInsightNumber(r.iterations)}</td>
            <td className="px-2 py-1 text-right">{num(r.rejected_sections) ? r.rejected_sections : DASH}</td>
            <td className="px-2 py-1 text-center">{r.critic_passed ? <span className="text-emerald-700 dark:text-emerald-400">✓</span> : <span className="text-rose-700 dark:text-rose-400">✗</span>}</td>
            <td className="px-2 py-1 text-center">{r.escalated_to_full ? <span className="text-amber-700 dark:text-amber-400">↑</span> : <span className="text-gray-500 dark:text-gray-400">·</span>}</td>
            <td className="px-2 py-1 font-mono">{asText(r.patient_id) || DASH}</td>
            <td className="px-2 py-1">
              {r.ch_report_id ? (
                <span title={asText(r.bridge_tier)}>
                  {r.ch_report_id}
                  {r.bridge_tier === 'tier1_patient_id' && <span className="ml-1 text-[10px] text-emerald-700 dark:text-emerald-400">PID</span>}
                  {r.bridge_tier === 'tier2_time_window' && <span className="ml-1 text-[10px] text-amber-700 dark:text-amber-400">time</span>}
                </span>
              ) : (
                DASH
              )}
            </td>
            <td className="px-2 py-1 text-right">
              {formatInsightNumber(r.source_chars)}→{formatInsightNumber(r.edit_chars)}
            </td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}
