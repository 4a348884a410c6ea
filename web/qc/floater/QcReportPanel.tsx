// Report mode of the QC floater: the edited report section by section against the pasted text,
// with copy, the cumulative diff, the corrections so far and the next correction.
import { useEffect, useRef, useState } from 'react';
import { Check, Copy, GitCompare, Loader2, Mic, Minimize2, Plus, RefreshCw, Square } from 'lucide-react';
import { findQcSection, parseQcSections } from '../rules/qcSections';
import { QcDiffView } from '../components/QcDiffView';
import { CorrectionBox } from './CorrectionBox';
import { QcIconButton } from './QcIconButton';
import type { UseQcReview } from '../review/useQcReview';
import type { QcSection } from '../types';

export const QC_COPIED_MS = 1500;

export const qcReportText = (sections: QcSection[]) => sections.map((s) => `${s.name}:\n${s.body}`).join('\n\n');

function useCopied(): [boolean, () => void] {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  return [
    copied,
    () => {
      if (timer.current) clearTimeout(timer.current);
      setCopied(true);
      timer.current = setTimeout(() => setCopied(false), QC_COPIED_MS);
    },
  ];
}

const copyText = (text: string, done: () => void) =>
  navigator.clipboard.writeText(text).then(done, (err) => console.error('Failed to copy:', err));

function SectionBlock({ section, original, diff, editable, onEdit }: { section: QcSection; original: string | null; diff: boolean; editable: boolean; onEdit(body: string): void }) {
  const [copied, markCopied] = useCopied();
  const changed = original !== null && original.trim() !== section.body.trim();
  return (
    <div className={changed ? 'qc-section border-l-2 border-green-500 pl-2' : 'qc-section pl-2'} data-testid="qc-floater-section" data-section={section.name} data-changed={changed ? 'true' : 'false'}>
      <div className="flex items-center gap-2">
        <h3 className="report-section-header">{section.name}</h3>
        <QcIconButton title={copied ? 'Copied!' : `Copy ${section.name} body (no heading)`} onClick={() => void copyText(section.body, markCopied)}>
          {copied ? <Check size={14} /> : <Copy size={14} />}
        </QcIconButton>
      </div>
      {diff && changed ? (
        <QcDiffView before={original} after={section.body} />
      ) : editable ? (
        <textarea className="qc-section-body w-full resize-none bg-transparent" value={section.body} rows={Math.max(2, section.body.split('\n').length)} onChange={(e) => onEdit(e.target.value)} />
      ) : (
        <p className="whitespace-pre-wrap">{section.body}</p>
      )}
    </div>
  );
}

export interface QcReportPanelProps {
  review: UseQcReview;
  isRecording: boolean;
  onToggleRecording(): void;
  onRegenerate(): void;
  onNewReview(): void;
  onMinimize(): void;
  themeToggle: React.ReactNode;
}

export function QcReportPanel({ review, isRecording, onToggleRecording, onRegenerate, onNewReview, onMinimize, themeToggle }: QcReportPanelProps) {
  const [diff, setDiff] = useState(false);
  const [copiedAll, markCopiedAll] = useCopied();
  const editing = review.status === 'editing';
  const saving = review.status === 'saving';
  const busy = editing || saving;
  const sections = review.editedResult?.sections ?? [];
  const iteration = review.iterations.length + (review.editedResult ? 1 : 0);
  const original = parseQcSections(review.originalSourceReport || review.sourceReport);
  const extras = review.editedResult?.extras;
  // A failed save leaves the edit itself good: the report stays, and the subtitle says it is not saved.
  const editFailed = review.status === 'error' && review.saveError === null;
  const subtitle = editing
    ? 'Editing report…'
    : saving
      ? 'Saving version…'
      : review.saveError !== null
        ? `Not saved: ${review.saveError}`
        : editFailed
        ? 'QC edit failed'
        : extras?.change_type
          ? [extras.change_type, extras.execution_path].filter(Boolean).join(' / ')
          : '';
  const noSections = sections.length === 0 || busy;
  const history: Array<[string, string]> = [];
  if (review.originalSourceReport.trim()) history.push(['Original', review.originalSourceReport.trim()]);
  review.iterations.forEach((it, i) => history.push([`Edit ${i + 1}`, it.correction || '(no correction text)']));
  if (review.editedResult && review.appliedCorrection.trim()) history.push([`Edit ${review.iterations.length + 1}`, review.appliedCorrection]);
  const canRegenerate = !busy && review.correction.trim() !== '';
  const analysis = review.changeAnalysis;

  return (
    <div className="flex h-full flex-col">
      <div className="report-mode-header flex items-center gap-2">
        <div className="min-w-0 flex-1">
          <div className="flex items-center gap-2">
            <span className="font-semibold">QC Review</span>
            {iteration > 0 && <span className="rounded-full bg-blue-500/20 px-2 text-xs" data-testid="qc-floater-iteration">v{iteration}</span>}
          </div>
          <div className="truncate text-xs opacity-70" data-testid="qc-floater-subtitle">
            {subtitle}
          </div>
        </div>
        <QcIconButton className="w-auto px-1.5" aria-pressed={diff} title="Show cumulative diff vs original paste" disabled={noSections} onClick={() => setDiff((d) => !d)}>
          <GitCompare size={16} />
          <span className="ml-1 text-xs">Diff</span>
        </QcIconButton>
        <QcIconButton
          title={copiedAll ? 'Copied!' : 'Copy entire report (with headings)'}
          aria-label="Copy entire report (with headings)"
          disabled={noSections}
          onClick={() => void copyText(qcReportText(sections), markCopiedAll)}
        >
          {copiedAll ? <Check size={16} /> : <Copy size={16} />}
        </QcIconButton>
        <QcIconButton title="Start a new review" aria-label="Start a new review" onClick={onNewReview}>
          <Plus size={16} />
        </QcIconButton>
        {themeToggle}
        <QcIconButton title="Minimize to corrections" aria-label="Minimize to corrections" onClick={onMinimize}>
          <Minimize2 size={16} />
        </QcIconButton>
      </div>
      <div className="report-mode-body styled-report-content min-h-0 flex-1 space-y-3 overflow-y-auto p-3">
        {editing ? (
          <div data-testid="qc-floater-streaming" className="space-y-1 text-sm">
            {analysis && (
              <>
                <p>
                  {analysis.change_type} / {analysis.execution_path} · editing {analysis.affected_sections.length ? analysis.affected_sections.join(', ') : '—'}
                </p>
                {analysis.reasoning && <p className="italic opacity-70">{analysis.reasoning}</p>}
              </>
            )}
            {review.streamingSections.map((name) => (
              <p key={name} className="flex items-center gap-1" data-testid="qc-floater-streamed-section">
                <Check size={14} className="text-green-500" /> {name}
              </p>
            ))}
            {!analysis && review.streamingSections.length === 0 && (
              <p className="flex items-center gap-2">
                <Loader2 size={14} className="animate-spin" /> Running edit pipeline…
              </p>
            )}
          </div>
        ) : editFailed ? (
          <div className="rounded-md border border-red-300 bg-red-50 p-3 text-sm text-red-700" role="alert">
            <p className="font-medium">Something went wrong</p>
            <p>{review.errorMessage || 'Unknown error'}</p>
          </div>
        ) : sections.length === 0 ? (
          <p className="text-sm opacity-70">No sections in the edited report.</p>
        ) : (
          sections.map((s) => (
            <SectionBlock key={s.name} section={s} original={findQcSection(original, s.name)} diff={diff} editable={!busy} onEdit={(body) => review.updateSectionBody(s.name, body)} />
          ))
        )}
      </div>
      <div className="report-mode-footer space-y-2 p-3">
        <div className="flex items-center gap-2">
          <span className="text-sm font-medium">Tessaly QC</span>
          {isRecording && <span className="h-2 w-2 rounded-full bg-red-500" />}
          <QcIconButton
            className="ml-auto"
            disabled={busy}
            title={busy ? 'Generating…' : isRecording ? 'Stop recording' : 'Record correction'}
            aria-label={isRecording ? 'Stop recording' : 'Record correction'}
            onClick={onToggleRecording}
          >
            {isRecording ? <Square size={16} /> : <Mic size={16} />}
          </QcIconButton>
          <QcIconButton disabled={!canRegenerate} title={busy ? 'Regenerating…' : 'Regenerate with this correction'} aria-label="Regenerate with this correction" onClick={onRegenerate}>
            <RefreshCw size={16} className={busy ? 'animate-spin' : undefined} />
          </QcIconButton>
        </div>
        {history.length > 0 && (
          <ol className="max-h-[40%] space-y-1 overflow-y-auto text-xs" data-testid="qc-floater-history">
            {history.map(([label, text]) => (
              <li key={label}>
                <span className="font-medium">{label}</span> <span className="whitespace-pre-wrap opacity-80">{text}</span>
              </li>
            ))}
          </ol>
        )}
        <CorrectionBox
          review={review}
          className="w-full resize-none rounded-md border p-2 text-sm"
          rows={2}
          readOnly={isRecording || busy}
          placeholder={
            busy
              ? 'Generating…'
              : isRecording
                ? 'Listening…'
                : history.length > 0
                  ? 'Type or dictate the next correction, then click Regenerate…'
                  : 'Type or dictate another correction to regenerate…'
          }
        />
      </div>
    </div>
  );
}
