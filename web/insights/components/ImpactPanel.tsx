// "Tessaly impact": review times before and after, and how closely submitted reports follow the
// assistant. Fidelity is slow, so it is fetched after the rest and fails on its own.
import { memo, useEffect, useMemo, useState } from 'react';
import { Loader2 } from 'lucide-react';
import { insightsService } from '../services/insightsService';
import {
  asList, asText, fidelityColour, formatCount, formatInsightNumber, formatIst, hoursSavedLine, isLowSample, keepSampledRows,
  LOW_SAMPLE_THRESHOLD, num, signedMinutes, TONE_TEXT, topVerdicts,
} from '../rules/format';
import { useSortableRows, type Accessors } from '../rules/sorting';
import { errorMessage, InsightsError, InsightsKpiCard, InsightsLoading, NoDataRow, SectionFidelityBars, SectionHeading, SortableHeader, useInsightsLoad } from './shared';
import { WindowedTable } from './WindowedTable';

type Obj = Record<string, unknown>;
export interface FidelityUser {
  email?: string;
  avg_similarity_pct?: number;
  n_compared?: number;
  pct_submitted_asis?: number;
  by_section?: unknown;
}
export interface FidelityAnswer {
  n_compared?: number;
  team?: { avg_similarity_pct?: number; pct_submitted_asis?: number; verdict_breakdown?: unknown; by_section?: unknown } | null;
  per_user?: unknown;
}
interface ImpactRow {
  email?: string;
  name?: string | null;
  tessaly_reviews?: number;
  bridged_count?: number;
  tier1_count?: number;
  tier2_count?: number;
  baseline_median_min?: number;
  after_median_min?: number;
  delta_min?: number | null;
  critic_pass_pct?: number;
  last_used_tessaly?: string | null;
}

export const fidelityEntry = (answer: FidelityAnswer | null, email: string | undefined): FidelityUser | null =>
  (email && asList<FidelityUser>(answer?.per_user).find((u) => u.email === email)) || null;

/** Each user's fidelity entry by e-mail, so a table of users looks each one up once. */
export const fidelityIndex = (answer: FidelityAnswer | null): Map<string, FidelityUser> => {
  const index = new Map<string, FidelityUser>();
  for (const u of asList<FidelityUser>(answer?.per_user)) if (u.email && !index.has(u.email)) index.set(u.email, u);
  return index;
};

const Spinner = () => <Loader2 className="inline h-4 w-4 animate-spin" aria-label="loading" />;

export function ImpactPanel({ onOpenUser }: { onOpenUser: (email: string) => void }) {
  const { loading, error, data } = useInsightsLoad(() => Promise.all([insightsService.getImpactTeam<Obj>(), insightsService.getImpactPerUser<Obj>()]));
  const [fidelity, setFidelity] = useState<{ loading: boolean; error: string | null; answer: FidelityAnswer | null }>({ loading: false, error: null, answer: null });
  const ready = !!data;
  useEffect(() => {
    if (!ready) return;
    let live = true;
    setFidelity({ loading: true, error: null, answer: null });
    insightsService.getFidelity<FidelityAnswer>().then(
      (answer) => live && setFidelity({ loading: false, error: null, answer: answer ?? null }),
      (err: unknown) => live && setFidelity({ loading: false, error: errorMessage(err, 'Failed to load fidelity'), answer: null }),
    );
    return () => {
      live = false;
    };
  }, [ready]);

  if (loading) return <InsightsLoading message="Computing per-user before/after vs ClickHouse — first load can take 30-60s, then cached for 60s." />;
  if (error || !data) return <InsightsError message={error ?? 'Failed to load'} />;
  const team = data[0] ?? {};
  const rows = asList<ImpactRow>(data[1]?.items);
  return (
    <div data-panel="impact">
      <ImpactCards team={team} fidelity={fidelity} />
      <div className="mt-4 rounded-md border border-amber-200 dark:border-amber-800 bg-amber-50 dark:bg-amber-950/40 p-3 text-xs text-amber-900 dark:text-amber-200">
        <b>Honest framing:</b> &quot;time per report&quot; measures <code>rad-submit → QC-submit</code> in ClickHouse — total wait time, not pure active QC
        time. Sample sizes per user are small. Negative deltas (Tessaly-assisted slower) reflect early-adoption learning curve, not the tool necessarily
        being slower.
      </div>
      <ImpactTable rows={rows} fidelity={fidelity} onOpenUser={onOpenUser} />
      <SectionHeading
        title="Where Tessaly gets accepted vs rewritten — team-wide section fidelity"
        note={fidelity.answer ? `(${asText(fidelity.answer.n_compared)} bridged reviews)` : undefined}
      />
      {fidelity.loading && !fidelity.answer ? (
        <InsightsLoading message="Computing per-section fidelity across the team…" />
      ) : fidelity.error ? (
        <InsightsError message={fidelity.error} />
      ) : fidelity.answer ? (
        <SectionFidelityBars sections={fidelity.answer.team?.by_section} total={fidelity.answer.n_compared} />
      ) : (
        <div className="py-3 text-sm text-gray-500 dark:text-gray-400">No data</div>
      )}
    </div>
  );
}

function ImpactCards({ team, fidelity }: { team: Obj; fidelity: { loading: boolean; error: string | null; answer: FidelityAnswer | null } }) {
  const saved = signedMinutes(team.minutes_saved_per_report);
  const hours = hoursSavedLine(team.estimated_hours_saved_this_month);
  const f = fidelity.answer;
  const avgFidelity = fidelity.loading ? (
    <span className="text-base">
      <Spinner /> computing…
    </span>
  ) : fidelity.error ? (
    <span className="text-rose-700 dark:text-rose-400">err</span>
  ) : (
    formatInsightNumber(f?.team?.avg_similarity_pct, 1, '%')
  );
  return (
    <div className="grid grid-cols-2 gap-3 md:grid-cols-3 xl:grid-cols-6">
      <InsightsKpiCard
        label="Minutes saved / report"
        value={saved.text}
        valueClass={TONE_TEXT[saved.tone]}
        sub={`baseline ${formatInsightNumber(team.baseline_median_minutes, 1)} → ${formatInsightNumber(team.tessaly_assisted_median_minutes, 1)}`}
      />
      <InsightsKpiCard
        label="Bridged reviews"
        value={formatCount(team.matched_count)}
        sub={`tier1 ${formatInsightNumber(team.tier1_count)} · tier2 ${formatInsightNumber(team.tier2_count)} · unmatched ${formatInsightNumber(team.unmatched_count)}`}
      />
      <InsightsKpiCard label="Bridged this month" value={formatInsightNumber(team.matches_this_month)} sub={hours ?? undefined} />
      <InsightsKpiCard label="Total Tessaly reviews" value={formatInsightNumber(team.total_tessaly_reviews)} sub="all-time" />
      <InsightsKpiCard label="Avg Tessaly fidelity" value={avgFidelity} sub={f ? `across ${asText(f.n_compared)} bridged reviews` : undefined} />
      <InsightsKpiCard
        label="Submitted as-is"
        value={fidelity.loading ? <Spinner /> : formatInsightNumber(f?.team?.pct_submitted_asis, 1, '%')}
        sub={f ? topVerdicts(f.team?.verdict_breakdown) : undefined}
      />
    </div>
  );
}

// Fidelity arrives after the table is shown; only its cell renders again then, not the whole row.
const ImpactTableRow = memo(function ImpactTableRow({ row: r, entry, fidelityLoading, rowIndex, onOpenUser }: {
  row: ImpactRow;
  entry: FidelityUser | null;
  fidelityLoading: boolean;
  rowIndex?: number;
  onOpenUser: (email: string) => void;
}) {
  const low = isLowSample(r);
  const bridged = num(r.bridged_count) ?? 0;
  return (
    <tr
      className={`cursor-pointer border-t border-gray-100 hover:bg-gray-50 dark:border-gray-800 dark:hover:bg-gray-800 ${low ? 'opacity-50' : ''}`}
      title={low ? `Low sample (bridged_count=${bridged})` : undefined}
      onClick={() => r.email && onOpenUser(r.email)}
      data-row={asText(r.email)}
      data-low-sample={low || undefined}
      aria-rowindex={rowIndex}
    >
      <ImpactFigures row={r} />
      <FidelityCell entry={entry} loading={fidelityLoading} />
      <td className="px-2 py-1.5">{figureTexts(r).last}</td>
    </tr>
  );
});

// The figures' texts as their cells show them; the windowed table sizes its columns by them too.
// Kept per row: the table is measured again when fidelity arrives, and only its texts changed.
const rowTexts = new WeakMap<ImpactRow, ReturnType<typeof makeTexts>>();
function figureTexts(r: ImpactRow) {
  let t = rowTexts.get(r);
  if (!t) rowTexts.set(r, (t = makeTexts(r)));
  return t;
}

function makeTexts(r: ImpactRow) {
  const bridged = num(r.bridged_count) ?? 0;
  const t = {
    who: asText(r.name) || asText(r.email),
    email: asText(r.email),
    reviews: formatInsightNumber(r.tessaly_reviews),
    bridged: formatInsightNumber(r.bridged_count),
    tiers: `(${formatInsightNumber(r.tier1_count)}+${formatInsightNumber(r.tier2_count)})`,
    baseline: formatInsightNumber(r.baseline_median_min, 1),
    after: formatInsightNumber(r.after_median_min, 1),
    sample: bridged > 0 ? `n=${bridged}` : null,
    delta: signedMinutes(r.delta_min, 'grey'),
    pass: formatInsightNumber(r.critic_pass_pct, 1, '%'),
    last: formatIst(r.last_used_tessaly),
  };
  // All but the fidelity text of the row's parts, in column order.
  const parts = [t.who, t.email, t.reviews, `${t.bridged} ${t.tiers}`, t.baseline, t.sample ? `${t.after} ${t.sample}` : t.after, t.delta.text, t.pass];
  return { ...t, parts };
}

const ImpactFigures = memo(function ImpactFigures({ row: r }: { row: ImpactRow }) {
  const t = figureTexts(r);
  return (
    <>
      <td className="px-2 py-1.5">
        <div>{t.who}</div>
        <div className="text-xs text-gray-500 dark:text-gray-400">{t.email}</div>
      </td>
      <td className="px-2 py-1.5 text-right">{t.reviews}</td>
      <td className="px-2 py-1.5 text-right">
        {t.bridged} <span className="text-xs text-gray-500 dark:text-gray-400">{t.tiers}</span>
      </td>
      <td className="px-2 py-1.5 text-right">{t.baseline}</td>
      <td className="px-2 py-1.5 text-right">
        {t.after}
        {t.sample && <span className="ml-1 text-xs text-gray-500 dark:text-gray-400">{t.sample}</span>}
      </td>
      <td className={`px-2 py-1.5 text-right ${TONE_TEXT[t.delta.tone]}`} data-delta>{t.delta.text}</td>
      <td className="px-2 py-1.5 text-right">{t.pass}</td>
    </>
  );
});

const fidelityText = (f: FidelityUser | null, loading: boolean) =>
  f && num(f.avg_similarity_pct) !== null ? formatInsightNumber(f.avg_similarity_pct, 0, '%') : loading ? '…' : '—';

const FidelityCell = memo(function FidelityCell({ entry: f, loading }: { entry: FidelityUser | null; loading: boolean }) {
  const text = fidelityText(f, loading);
  return (
    <td className="px-2 py-1.5 text-right" data-fidelity-cell>
      {f && num(f.avg_similarity_pct) !== null ? (
        <span
          className={TONE_TEXT[fidelityColour(f.avg_similarity_pct)]}
          title={`${asText(f.n_compared)} bridged reviews · ${formatInsightNumber(f.pct_submitted_asis)}% submitted as-is`}
        >
          {text}
        </span>
      ) : (
        text
      )}
    </td>
  );
});

function ImpactTable({ rows, fidelity, onOpenUser }: {
  rows: ImpactRow[];
  fidelity: { loading: boolean; answer: FidelityAnswer | null };
  onOpenUser: (email: string) => void;
}) {
  const [hideLow, setHideLow] = useState(false);
  const byEmail = useMemo(() => fidelityIndex(fidelity.answer), [fidelity.answer]);
  const accessors = useMemo<Accessors<ImpactRow>>(
    () => ({
      who: (r) => asText(r.name) || asText(r.email),
      tessaly_reviews: (r) => num(r.tessaly_reviews),
      bridged_count: (r) => num(r.bridged_count),
      baseline: (r) => num(r.baseline_median_min),
      after: (r) => num(r.after_median_min),
      delta: (r) => num(r.delta_min),
      pass: (r) => num(r.critic_pass_pct),
      fidelity: (r) => num((r.email ? byEmail.get(r.email) : undefined)?.avg_similarity_pct),
      last: (r) => (r.last_used_tessaly ? Date.parse(r.last_used_tessaly) : null),
    }),
    [byEmail],
  );
  const shown = useMemo(() => keepSampledRows(rows, hideLow), [rows, hideLow]);
  // Each row's texts as its cells show them, for the windowed table's column widths.
  const parts = useMemo(() => {
    const loading = fidelity.loading;
    return (r: ImpactRow) => {
      const t = figureTexts(r);
      return [...t.parts, fidelityText((r.email ? byEmail.get(r.email) : undefined) ?? null, loading), t.last];
    };
  }, [byEmail, fidelity.loading]);
  const { rows: sorted, sort, onSort } = useSortableRows(shown, { key: 'tessaly_reviews', direction: 'desc' }, accessors);
  const head = (label: string, key: string, align: 'left' | 'right' = 'right') => (
    <SortableHeader label={label} align={align} active={sort.key === key} direction={sort.direction} onClick={() => onSort(key)} />
  );
  return (
    <>
      <SectionHeading
        title="Per-user before vs after"
        note={`(click a row for full history · faded rows = bridged_count < ${LOW_SAMPLE_THRESHOLD})`}
        right={
          <label className="flex items-center gap-1 text-xs">
            <input type="checkbox" checked={hideLow} onChange={(e) => setHideLow(e.target.checked)} />
            Hide low-sample users
          </label>
        }
      />
      <WindowedTable
        name="impact-users"
        className="w-full text-sm"
        columns={9}
        head={
          <>
            {head('QC peep', 'who', 'left')}
            {head('Tessaly reviews', 'tessaly_reviews')}
            {head('Bridged', 'bridged_count')}
            {head('Baseline min', 'baseline')}
            {head('After min', 'after')}
            {head('Δ min', 'delta')}
            {head('Pass %', 'pass')}
            {head('Fidelity', 'fidelity')}
            {head('Last used', 'last', 'left')}
          </>
        }
        rows={sorted}
        source={shown}
        parts={parts}
        renderRow={(r, i, rowIndex) => (
          <ImpactTableRow
            key={i}
            row={r}
            entry={(r.email ? byEmail.get(r.email) : undefined) ?? null}
            fidelityLoading={fidelity.loading}
            rowIndex={rowIndex}
            onOpenUser={onOpenUser}
          />
        )}
        empty={<NoDataRow columns={9} />}
        border="border-t border-gray-100 dark:border-gray-800"
      />
    </>
  );
}
