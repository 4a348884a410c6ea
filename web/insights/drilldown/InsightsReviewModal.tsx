// One review: facts, dictation, critic issues, the texts, sections, iterations, audit trail and,
// on demand and once, the comparison with the report submitted to Dravik.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { ArrowLeft, X } from 'lucide-react';
import { insightsService } from '../services/insightsService';
import { asList, asText, charDiff, DASH, formatCount, formatIst, num, sectionSimilarity, TONE_TEXT, type Tone } from '../rules/format';
import { errorMessage, InsightsError, InsightsKpiCard, InsightsLoading } from '../components/shared';
import { useEscape } from './useEscape';

type Obj = Record<string, unknown>;
type Tab = 'edited' | 'source' | 'sections' | 'iterations' | 'audit' | 'submitted';

const VERDICTS: Record<string, [string, Tone]> = {
  near_identical: ['Submitted as-is', 'emerald'],
  minor_edits: ['Minor edits', 'lime'],
  moderate_edits: ['Moderate edits', 'amber'],
  heavy_edits: ['Heavy edits', 'orange'],
  rewritten: ['Rewritten', 'rose'],
};
export const verdictChip = (v: unknown): [string, Tone] => VERDICTS[asText(v)] ?? VERDICTS.rewritten;

const Chip = ({ children, tone = 'plain', mono }: { children: ReactNode; tone?: Tone; mono?: boolean }) => (
  <span className={`rounded bg-gray-100 dark:bg-gray-800 px-1.5 py-0.5 text-[11px] ${tone === 'plain' ? 'text-gray-700 dark:text-gray-200' : TONE_TEXT[tone]} ${mono ? 'font-mono' : ''}`}>{children}</span>
);

export function InsightsReviewModal({ reviewId, onClose, hasBack }: { reviewId: string; onClose: () => void; hasBack: boolean }) {
  const [detail, setDetail] = useState<Obj | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const [tab, setTab] = useState<Tab>('edited');
  const [comparison, setComparison] = useState<Obj | null>(null);
  const [comparisonError, setComparisonError] = useState<string | null>(null);
  const [comparing, setComparing] = useState(false);
  // The review whose answers may still land: a change of tab keeps a comparison in flight.
  const openId = useRef<string | null>(reviewId);

  useEffect(() => {
    let live = true;
    openId.current = reviewId;
    setDetail(null);
    setComparison(null);
    setComparisonError(null);
    setComparing(false);
    setError(null);
    setLoading(true);
    setTab('edited');
    insightsService.getReviewDetail<Obj>(reviewId).then(
      (d) => live && (setDetail(d ?? {}), setLoading(false)),
      (err: unknown) => live && (setError(errorMessage(err, 'Failed to load')), setLoading(false)),
    );
    return () => {
      live = false;
      openId.current = null;
    };
  }, [reviewId]);

  useEffect(() => {
    if (tab !== 'submitted' || comparison || comparisonError || comparing) return;
    const id = reviewId;
    const live = () => openId.current === id;
    setComparing(true);
    insightsService.getReviewComparison<Obj>(id).then(
      (c) => live() && (setComparison(c ?? {}), setComparing(false)),
      (err: unknown) => live() && (setComparisonError(errorMessage(err, 'Failed to load comparison')), setComparing(false)),
    );
    // The comparison is asked for once per opened review.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [tab, reviewId]);
  useEscape(onClose);

  const bridge = (detail?.bridge && typeof detail.bridge === 'object' ? detail.bridge : null) as Obj | null;
  const sections = asList<Obj>(detail?.edited_sections);
  const iterations = asList<Obj>(detail?.iterations);
  const audit = asList<Obj>(detail?.audit_events);
  const tabs: Array<[Tab, string]> = [
    ['edited', 'Edited report'],
    ['source', 'Source (pasted)'],
    ['sections', `Sections (${sections.length})`],
    ['iterations', `Iterations (${iterations.length})`],
    ['audit', `Audit (${audit.length})`],
  ];
  if (bridge?.ch_report_id) tabs.push(['submitted', 'Submitted vs Tessaly']);

  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/40" onClick={onClose} data-review-modal={reviewId}>
      <div className="max-h-[90vh] w-full max-w-5xl overflow-y-auto rounded-lg bg-white p-5 shadow-2xl dark:bg-surface-800" onClick={(e) => e.stopPropagation()} role="dialog">
        <div className="flex items-start gap-3">
          {hasBack && (
            <button type="button" title="Back to user" aria-label="Back to user" onClick={onClose} className="rounded p-1 hover:bg-gray-100 dark:hover:bg-gray-700">
              <ArrowLeft className="h-5 w-5" />
            </button>
          )}
          <div className="flex-1">
            <div className="text-lg font-semibold">Review {reviewId.slice(0, 8)}…</div>
            {detail && (
              <div className="mt-1 flex flex-wrap items-center gap-2 text-xs text-gray-500 dark:text-gray-400">
                <span>{asText(detail.qc_user_email)}</span>
                <span>{formatIst(detail.created_at)}</span>
                {asText(detail.change_type) && <Chip mono>{asText(detail.change_type)}</Chip>}
                {asText(detail.execution_path) && <Chip mono>{asText(detail.execution_path)}</Chip>}
                <Chip tone={detail.critic_passed ? 'emerald' : 'rose'}>Critic {detail.critic_passed ? 'pass' : 'fail'}</Chip>
                {detail.escalated_to_full === true && <Chip tone="amber">Escalated</Chip>}
              </div>
            )}
          </div>
          <button type="button" aria-label="Close" onClick={onClose} className="rounded p-1 hover:bg-gray-100 dark:hover:bg-gray-700">
            <X className="h-5 w-5" />
          </button>
        </div>
        {loading && <InsightsLoading message="Loading review…" />}
        {error && <InsightsError message={error} />}
        {detail && (
          <>
            <ReviewFactsGrid detail={detail} bridge={bridge} />
            {asText(detail.edit_dictation) !== '' && (
              <div className="mt-3 rounded border border-gray-200 dark:border-gray-700 p-2 text-sm">
                <div className="text-xs font-medium text-gray-500 dark:text-gray-400">QC dictation (what was said)</div>
                <div className="whitespace-pre-wrap">{asText(detail.edit_dictation)}</div>
              </div>
            )}
            <CriticIssuesBox issues={Array.isArray(detail.critic_issues) ? detail.critic_issues : []} />
            <div className="mt-4 flex gap-1 border-b border-gray-200 dark:border-gray-700" role="tablist">
              {tabs.map(([id, label]) => (
                <button
                  key={id}
                  type="button"
                  role="tab"
                  data-review-tab={id}
                  aria-selected={tab === id}
                  onClick={() => setTab(id)}
                  className={`-mb-px border-b-2 px-3 py-1.5 text-xs ${tab === id ? 'border-indigo-500 text-indigo-600 dark:text-indigo-400' : 'border-transparent text-gray-500 dark:text-gray-400'}`}
                >
                  {label}
                </button>
              ))}
            </div>
            <div className="mt-3">
              {tab === 'edited' && <ReviewTextBlock text={detail.edited_report} />}
              {tab === 'source' && <ReviewTextBlock text={detail.original_source_report} />}
              {tab === 'sections' && <ReviewSectionList sections={sections} rejected={Array.isArray(detail.rejected_sections) ? detail.rejected_sections.map(asText) : []} />}
              {tab === 'iterations' && <ReviewIterationList iterations={iterations} />}
              {tab === 'audit' && <AuditEventList events={audit} />}
              {tab === 'submitted' && <SubmittedComparisonView loading={comparing} error={comparisonError} comparison={comparison} />}
            </div>
          </>
        )}
      </div>
    </div>
  );
}

const Box = ({ title, children }: { title: string; children: ReactNode }) => (
  <div className="rounded border border-gray-200 dark:border-gray-700 p-2 text-xs">
    <div className="mb-1 font-medium text-gray-500 dark:text-gray-400">{title}</div>
    {children}
  </div>
);

function ReviewFactsGrid({ detail, bridge }: { detail: Obj; bridge: Obj | null }) {
  const p = (detail.patient_info && typeof detail.patient_info === 'object' ? detail.patient_info : {}) as Obj;
  const organs = Array.isArray(p.organs) ? p.organs.map(asText) : [];
  const tags = Array.isArray(detail.diagnosis_tags) ? detail.diagnosis_tags.map(asText) : [];
  const or = (v: unknown) => asText(v) || DASH;
  return (
    <div className="mt-4 grid grid-cols-3 gap-3" data-facts>
      <Box title="Patient info">
        <div>
          Age: {or(p.age)} · Gender: {or(p.gender)}
        </div>
        <div>Modality: {or(p.modality)}</div>
        <div>Study: {or(p.study_name)}</div>
        {asText(p.history) && (
          <div>
            History: <i>{asText(p.history)}</i>
          </div>
        )}
        {organs.length > 0 && <div>Organs: {organs.join(', ')}</div>}
      </Box>
      <Box title="Bridge to Dravik">
        {bridge?.ch_report_id ? (
          <div className="space-y-0.5 font-mono">
            <div>CH report: {asText(bridge.ch_report_id)}</div>
            {asText(bridge.ch_order_id) && <div>Order: {asText(bridge.ch_order_id)}</div>}
            {asText(bridge.patient_id_extracted) && <div>Patient ID: {asText(bridge.patient_id_extracted)}</div>}
            <div>
              Match tier:{' '}
              {bridge.tier === 'tier1_patient_id' && <span className="text-emerald-700 dark:text-emerald-400">tier1 (patient ID)</span>}
              {bridge.tier === 'tier2_time_window' && <span className="text-amber-700 dark:text-amber-400">tier2 (time window)</span>}
            </div>
          </div>
        ) : (
          <div className="text-gray-500 dark:text-gray-400">Not bridged to ClickHouse</div>
        )}
      </Box>
      <Box title="Diagnosis tags">
        {tags.length === 0 ? DASH : (
          <div className="flex flex-wrap gap-1">
            {tags.map((t, i) => (
              <span key={i} className="rounded bg-blue-50 px-1.5 py-0.5 text-[11px] text-blue-700">{t}</span>
            ))}
          </div>
        )}
      </Box>
    </div>
  );
}

function CriticIssuesBox({ issues }: { issues: unknown[] }) {
  if (issues.length === 0) return null;
  return (
    <div className="mt-3 rounded border border-rose-200 dark:border-rose-900 bg-rose-50 dark:bg-rose-950/40 p-2 text-xs" data-critic-issues>
      <div className="font-medium text-rose-700 dark:text-rose-300">Critic issues ({issues.length})</div>
      <ul className="ml-4 list-disc">
        {issues.map((issue, i) => (
          <li key={i}>{typeof issue === 'string' ? issue : JSON.stringify(issue)}</li>
        ))}
      </ul>
    </div>
  );
}

function ReviewTextBlock({ text }: { text: unknown }) {
  const t = asText(text);
  if (!t) return <div className="text-sm italic text-gray-500 dark:text-gray-400">Empty</div>;
  return <pre className="max-h-[60vh] overflow-auto whitespace-pre-wrap rounded bg-gray-50 dark:bg-gray-800 p-2 font-mono text-xs">{t}</pre>;
}

function ReviewSectionList({ sections, rejected }: { sections: Obj[]; rejected: string[] }) {
  if (sections.length === 0) return <div className="text-sm text-gray-500 dark:text-gray-400">No sections</div>;
  return (
    <div className="space-y-2">
      {sections.map((s, i) => {
        const name = asText(s.name);
        const isRejected = rejected.includes(name);
        const border = isRejected ? 'border-rose-300' : s.changed ? 'border-emerald-300' : 'border-gray-200 dark:border-gray-700';
        return (
          <div key={i} className={`rounded border p-2 ${border}`}>
            <div className="flex gap-2 text-xs font-semibold uppercase">
              {name}
              {s.changed === true && <Chip tone="emerald">changed</Chip>}
              {isRejected && <Chip tone="rose">rejected</Chip>}
            </div>
            {asText(s.body) ? <pre className="whitespace-pre-wrap font-mono text-xs">{asText(s.body)}</pre> : <i className="text-xs text-gray-500 dark:text-gray-400">empty</i>}
          </div>
        );
      })}
    </div>
  );
}

function ReviewIterationList({ iterations }: { iterations: Obj[] }) {
  if (iterations.length === 0) return <div className="text-sm text-gray-500 dark:text-gray-400">No iterations recorded</div>;
  return (
    <div className="space-y-2 text-xs">
      {iterations.map((it, i) => {
        const rejected = Array.isArray(it.rejected_section_names) ? it.rejected_section_names.map(asText) : [];
        return (
          <div key={i} className="rounded border border-gray-200 dark:border-gray-700 p-2">
            <div className="flex flex-wrap items-center gap-2">
              <b>Iteration {asText(it.index)}</b>
              {it.timestamp !== null && it.timestamp !== undefined && <span className="text-gray-500 dark:text-gray-400">{formatIst(it.timestamp)}</span>}
              {asText(it.change_type) && <Chip mono>{asText(it.change_type)}</Chip>}
              {asText(it.execution_path) && <Chip mono>{asText(it.execution_path)}</Chip>}
            </div>
            <div className="mt-1 italic">&ldquo;{asText(it.correction)}&rdquo;</div>
            {rejected.length > 0 && <div className="text-rose-700 dark:text-rose-400">Rejected: {rejected.join(', ')}</div>}
          </div>
        );
      })}
    </div>
  );
}

function AuditEventList({ events }: { events: Obj[] }) {
  if (events.length === 0) return <div className="text-sm text-gray-500 dark:text-gray-400">No audit events</div>;
  return (
    <div className="space-y-2 text-xs">
      {events.map((e, i) => {
        const payload = e.payload && typeof e.payload === 'object' ? (e.payload as Obj) : {};
        return (
          <div key={i} className="rounded border border-gray-200 dark:border-gray-700 p-2">
            <div className="flex">
              <b className="font-mono">{asText(e.action)}</b>
              <span className="ml-auto text-gray-500 dark:text-gray-400">{formatIst(e.created_at)}</span>
            </div>
            {Object.keys(payload).length > 0 && <pre className="mt-1 font-mono text-[11px]">{JSON.stringify(payload, null, 2)}</pre>}
          </div>
        );
      })}
    </div>
  );
}

export function SubmittedComparisonView({ loading, error, comparison }: { loading: boolean; error: string | null; comparison: Obj | null }) {
  if (loading) return <InsightsLoading message="Fetching the submitted report from Dravik…" />;
  if (error) return <InsightsError message={error} />;
  if (!comparison) return null;
  // Rounded as the section rows are, so float noise cannot take 0.575 down to 57 %.
  const overall = sectionSimilarity(comparison.similarity_overall).pct;
  const [label, tone] = verdictChip(comparison.verdict);
  const diff = charDiff(comparison.char_diff);
  const bySection = Object.entries(comparison.by_section && typeof comparison.by_section === 'object' ? (comparison.by_section as Record<string, Obj>) : {});
  const side = (title: string, text: unknown) => (
    <div>
      <div className="mb-1 text-xs font-medium text-gray-500 dark:text-gray-400">{title}</div>
      {asText(text) ? (
        <pre className="max-h-[60vh] overflow-auto whitespace-pre-wrap rounded bg-gray-50 dark:bg-gray-800 p-2 font-mono text-xs">{asText(text)}</pre>
      ) : (
        <i className="text-xs text-gray-500 dark:text-gray-400">empty</i>
      )}
    </div>
  );
  return (
    <div data-comparison>
      <div className="grid grid-cols-4 gap-3">
        <InsightsKpiCard label="Overall similarity" value={overall === null ? DASH : `${overall}%`} sub={<Chip tone={tone}>{label}</Chip>} />
        <InsightsKpiCard label="Tessaly chars" value={formatCount(comparison.tessaly_chars)} />
        <InsightsKpiCard label="Submitted chars" value={formatCount(comparison.submitted_chars)} sub={<span className={TONE_TEXT[diff.tone]}>{diff.text}</span>} />
        <InsightsKpiCard
          label="CH report"
          value={<span className="font-mono text-base">{asText(comparison.ch_report_id)}</span>}
          sub={asText(comparison.ch_order_id) ? <span className="font-mono">{asText(comparison.ch_order_id)}</span> : undefined}
        />
      </div>
      <h4 className="mb-1 mt-4 text-sm font-semibold">Per-section similarity</h4>
      <table className="w-full text-xs">
        <thead>
          <tr className="text-left text-gray-500 dark:text-gray-400">
            <th>Section</th>
            <th>Similarity</th>
            <th>Tessaly chars</th>
            <th>Submitted chars</th>
            <th>Δ chars</th>
          </tr>
        </thead>
        <tbody>
          {bySection.map(([name, s]) => {
            const sim = sectionSimilarity(s?.similarity);
            const d = charDiff(s?.char_diff);
            return (
              <tr key={name} className="border-t border-gray-100 dark:border-gray-800">
                <td>{name}</td>
                <td className={TONE_TEXT[sim.tone]}>{sim.pct === null ? DASH : `${sim.pct}%`}</td>
                <td>{formatCount(s?.tessaly_chars)}</td>
                <td>{formatCount(s?.submitted_chars)}</td>
                <td className={TONE_TEXT[d.tone]}>{d.text}</td>
              </tr>
            );
          })}
        </tbody>
      </table>
      <h4 className="mb-1 mt-4 text-sm font-semibold">Side-by-side</h4>
      <div className="grid grid-cols-2 gap-3">
        {side('Tessaly generated', comparison.tessaly_full_text)}
        {side('Submitted to Dravik', comparison.submitted_full_text)}
      </div>
    </div>
  );
}
