// The edited report by the review's status: the hint, the stream's progress, the failure, or
// the toolbar, the checker's warnings and one card per section.
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { AlertTriangle, Check, CheckCircle2, Copy, Loader2, RotateCcw, Undo2 } from 'lucide-react';
import { Button, mergeClassNames } from '../../core/components';
import { findQcSection, parseQcSections } from '../rules/qcSections';
import { QcDiffView } from './QcDiffView';
import type { QcReviewStatus } from '../review/qcReview';
import type { QcChangeAnalysis, QcEditResult, QcParsedSections, QcSection } from '../types';

export const COPIED_MS = 1500;

export interface QcEditedReportViewProps {
  status: QcReviewStatus;
  result: QcEditResult | null;
  workingSource: string;
  original: string;
  changeAnalysis: QcChangeAnalysis | null;
  streamingSections: string[];
  errorMessage: string | null;
  /** Why the last save failed: the edit itself stands and stays on screen. */
  saveError?: string | null;
  rejectedSections: ReadonlySet<string>;
  onToggleReject: (name: string, rejected: boolean) => void;
  onUpdateBody: (name: string, body: string) => void;
}

/** What a card shows for a section: the prior body when its edit is rejected, else the edit. */
export function shownBody(section: QcSection, prior: string | null, rejected: boolean): string {
  return rejected && prior !== null ? prior : section.body;
}

export function copyAllText(sections: QcSection[], source: QcParsedSections, rejected: ReadonlySet<string>, headers: boolean): string {
  return sections
    .map((s) => {
      const body = shownBody(s, findQcSection(source, s.name), s.changed && rejected.has(s.name));
      return headers ? `${s.name}:\n${body}` : body;
    })
    .join('\n\n');
}

/** A flag that stands for 1500 ms after `flash()`. */
function useFlash(): [boolean, () => void] {
  const [on, setOn] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  return [
    on,
    () => {
      setOn(true);
      clearTimeout(timer.current);
      timer.current = setTimeout(() => setOn(false), COPIED_MS);
    },
  ];
}

async function copyText(text: string, flash: () => void) {
  try {
    await navigator.clipboard.writeText(text);
    flash();
  } catch (err) {
    console.error('Failed to copy to clipboard:', err);
  }
}

function AutoGrowTextarea({ value, onChange, label }: { value: string; onChange: (v: string) => void; label: string }) {
  const ref = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    el.style.height = 'auto';
    el.style.height = `${el.scrollHeight}px`;
  }, [value]);
  return (
    <textarea
      ref={ref}
      aria-label={label}
      rows={1}
      className="w-full resize-none overflow-hidden bg-transparent font-mono text-sm leading-relaxed focus:outline-none"
      value={value}
      onChange={(e) => onChange(e.target.value)}
    />
  );
}

function SectionCard(props: {
  section: QcSection;
  original: string | null;
  prior: string | null;
  rejected: boolean;
  diff: boolean;
  headers: boolean;
  onToggleReject: (name: string, rejected: boolean) => void;
  onUpdateBody: (name: string, body: string) => void;
}) {
  const { section: s, original, prior, rejected, diff, headers } = props;
  const [copied, flash] = useFlash();
  const changedFromOriginal = original !== null && original.trim() !== s.body.trim();
  const canReject = s.changed && prior !== null;
  const body = shownBody(s, prior, rejected);
  return (
    <div
      data-testid="qc-section"
      data-section={s.name}
      data-rejected={rejected ? 'true' : undefined}
      className={mergeClassNames(
        'rounded-md border border-gray-200 bg-white p-3 dark:border-gray-700 dark:bg-surface-800',
        changedFromOriginal && !rejected && 'border-l-4 border-l-green-500',
        rejected && 'border-l-4 border-l-gray-400 opacity-60',
      )}
    >
      <div className="mb-1 flex items-center gap-2">
        <span className="text-xs font-semibold tracking-wide text-gray-600 dark:text-gray-300">{s.name}</span>
        <div className="ml-auto flex items-center gap-1">
          {canReject && (
            <Button
              variant="ghost"
              size="sm"
              className="h-7 px-2 text-xs"
              title={rejected ? 'Restore the latest edit' : 'Reject this iteration’s edit'}
              aria-label={rejected ? `Restore the latest edit of ${s.name}` : `Reject this iteration’s edit of ${s.name}`}
              onClick={() => props.onToggleReject(s.name, !rejected)}
            >
              {rejected ? <RotateCcw className="h-3.5 w-3.5" /> : <Undo2 className="h-3.5 w-3.5" />}
            </Button>
          )}
          <Button
            variant="ghost"
            size="sm"
            className="h-7 px-2 text-xs"
            title={`Copy ${s.name}${headers ? ' (with header)' : ''} to clipboard`}
            aria-label={`Copy ${s.name}`}
            onClick={() => copyText(headers ? `${s.name}:\n${body}` : body, flash)}
          >
            {copied ? <Check className="h-3.5 w-3.5 text-green-600" /> : <Copy className="h-3.5 w-3.5" />}
          </Button>
        </div>
      </div>
      {rejected ? (
        <p className="whitespace-pre-wrap font-mono text-sm italic" data-testid="qc-section-body">
          {body}
        </p>
      ) : diff && changedFromOriginal ? (
        <QcDiffView before={original} after={body} />
      ) : (
        <AutoGrowTextarea label={`${s.name} text`} value={body} onChange={(v) => props.onUpdateBody(s.name, v)} />
      )}
    </div>
  );
}

export function QcEditedReportView(props: QcEditedReportViewProps) {
  const { status, result, changeAnalysis: plan } = props;
  const [diff, setDiff] = useState(false);
  const [headers, setHeaders] = useState(true);
  const [copied, flash] = useFlash();
  const originalParsed = useMemo(() => parseQcSections(props.original), [props.original]);
  const sourceParsed = useMemo(() => parseQcSections(props.workingSource), [props.workingSource]);

  // A parse only previews the source: a result stays on screen through it.
  if (!result && (status === 'idle' || status === 'parsing' || status === 'ready' || status === 'parse_error')) {
    return (
      <div className="flex h-full items-center justify-center p-8 text-center text-sm text-gray-500" data-testid="qc-report-hint">
        Fill the patient info, paste the report, and dictate your corrections. The edited report will appear here.
      </div>
    );
  }
  if (status === 'editing') {
    return (
      <div className="space-y-3 p-6" data-testid="qc-report-editing">
        <div className="flex items-center gap-2 text-sm font-medium">
          <Loader2 className="h-4 w-4 animate-spin" /> Editing report…
        </div>
        {plan && (
          <div className="text-sm text-gray-600 dark:text-gray-300">
            <div>
              {plan.change_type} / {plan.execution_path} · editing {plan.affected_sections?.length ? plan.affected_sections.join(', ') : '—'}
            </div>
            {plan.reasoning && <div className="italic">{plan.reasoning}</div>}
          </div>
        )}
        <ul className="space-y-1 text-sm">
          {props.streamingSections.map((name) => (
            <li key={name} className="flex items-center gap-2" data-testid="qc-streamed-section">
              <CheckCircle2 className="h-4 w-4 text-green-600" /> {name}
            </li>
          ))}
        </ul>
      </div>
    );
  }
  if (status === 'error' && !props.saveError) {
    return (
      <div className="p-6">
        <div className="rounded-md border border-red-200 bg-red-50 p-4 text-sm text-red-800 dark:border-red-900 dark:bg-red-950/40 dark:text-red-200" data-testid="qc-edit-failed">
          <div className="font-semibold">QC edit failed</div>
          <div>{props.errorMessage || 'Unknown error'}</div>
        </div>
      </div>
    );
  }

  const sections = result?.sections ?? [];
  const rejectedCount = sections.filter((s) => s.changed && props.rejectedSections.has(s.name)).length;
  const issues = result?.critic_issues ?? [];
  return (
    <div className="flex h-full flex-col" data-testid="qc-report">
      <div className="flex items-center gap-3 border-b border-gray-200 px-4 py-2 text-sm dark:border-gray-700">
        <span className="font-semibold">Edited report</span>
        {result?.extras?.change_type && (
          <span className="font-mono text-xs text-gray-500">
            {result.extras.change_type} / {result.extras.execution_path}
          </span>
        )}
        {rejectedCount > 0 && <span className="text-xs text-gray-500" data-testid="qc-rejected-count">{rejectedCount} rejected</span>}
        <div className="ml-auto flex items-center gap-3">
          <Button
            variant={diff ? 'default' : 'outline'}
            size="sm"
            className="h-8"
            aria-pressed={diff}
            title="Show cumulative diff vs the original paste — across all iterations"
            onClick={() => setDiff((d) => !d)}
          >
            Diff
          </Button>
          <label className="flex items-center gap-1 text-xs">
            <input type="checkbox" checked={headers} onChange={(e) => setHeaders(e.target.checked)} /> Headers
          </label>
          <Button
            variant="outline"
            size="sm"
            className="h-8"
            disabled={sections.length === 0}
            title="Copy entire edited report to clipboard"
            onClick={() => copyText(copyAllText(sections, sourceParsed, props.rejectedSections, headers), flash)}
          >
            {copied ? (
              <>
                <Check className="mr-1 h-3.5 w-3.5" /> Copied
              </>
            ) : (
              'Copy all'
            )}
          </Button>
        </div>
      </div>
      <div className="flex-1 space-y-3 overflow-auto p-4">
        {props.saveError && (
          <div role="alert" className="rounded-md border border-red-200 bg-red-50 p-3 text-sm text-red-800 dark:border-red-900 dark:bg-red-950/40 dark:text-red-200" data-testid="qc-save-failed">
            Not saved: {props.saveError}
          </div>
        )}
        {result?.escalated_to_full && (
          <Warning title="Edit scope too large">
            {result.extras?.reason || 'The correction implies a full rebuild. Consider splitting it into smaller edits, or use the original report as-is.'}
          </Warning>
        )}
        {result && !result.critic_passed && issues.length > 0 && (
          <Warning title={`Critic flagged ${issues.length} issue${issues.length > 1 ? 's' : ''}`}>
            <ul className="list-disc pl-5">
              {issues.map((issue, i) => (
                <li key={i}>{issue}</li>
              ))}
            </ul>
          </Warning>
        )}
        {sections.map((s, i) => (
          <SectionCard
            key={`${s.name}-${i}`}
            section={s}
            original={findQcSection(originalParsed, s.name)}
            prior={findQcSection(sourceParsed, s.name)}
            rejected={s.changed && findQcSection(sourceParsed, s.name) !== null && props.rejectedSections.has(s.name)}
            diff={diff}
            headers={headers}
            onToggleReject={props.onToggleReject}
            onUpdateBody={props.onUpdateBody}
          />
        ))}
      </div>
    </div>
  );
}

function Warning({ title, children }: { title: string; children: ReactNode }) {
  return (
    <div className="flex gap-2 rounded-md border border-amber-200 bg-amber-50 p-3 text-sm text-amber-900 dark:border-amber-900 dark:bg-amber-950/40 dark:text-amber-100" data-testid="qc-warning">
      <AlertTriangle className="mt-0.5 h-4 w-4 shrink-0" />
      <div>
        <div className="font-semibold">{title}</div>
        <div>{children}</div>
      </div>
    </div>
  );
}
