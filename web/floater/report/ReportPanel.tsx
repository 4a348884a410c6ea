// The report panel in report mode: header (template chip, patient pill, version chips, tabs),
// body (placeholder, report editor or the source dictation) and footer.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { ChevronDown, FileText, Mic, Pencil } from 'lucide-react';
import type { GeneratedReport, PanelTab } from '../state/floaterStore';
import type { TemplateChoice } from '../generation/interrupts';
import type { LoadingSection } from '../generation/reveal';
import type { ReportVersionEntry } from './panelStore';
import { ReportContentEditor } from './ReportContentEditor';
import type { ReportFlag } from '../validation/buildReportFlags';
import { ReportFlagCards } from '../validation/ReportFlagCards';
import type { Regeneration } from '../regeneration/regeneration';
import { useSettleEndsOnBlur } from '../regeneration/useSettleEndsOnBlur';

const SKELETON_WIDTHS = ['92%', '78%', '85%', '60%'];
// The error toast's look (red accent bar and tint), as one line inside the panel.
const NOTICE_STYLE = { borderLeft: '4px solid #ef4444', background: '#fef2f2', color: '#7f1d1d', padding: '6px 10px', margin: '0 0 8px', fontSize: 12, borderRadius: 6 };

// ---- header ------------------------------------------------------------------------------------

export interface ReportPanelHeaderProps {
  report: GeneratedReport | null;
  templates: readonly TemplateChoice[];
  generating: boolean;
  versions: readonly ReportVersionEntry[];
  shownVersionId: number | null;
  tab: PanelTab;
  /** Full regeneration with another template; without it the chip opens no menu. */
  onChangeTemplate?: (templateId: number) => void;
  onSelectVersion: (versionId: number) => void;
  onTab: (tab: PanelTab) => void;
}

export function patientPillText(report: GeneratedReport | null): string {
  const age = report?.patient_metadata?.age;
  const gender = report?.patient_metadata?.gender;
  // "*" is the wire's unknown gender.
  return [age ? `${age}Y` : '', gender && gender !== '*' ? gender : ''].filter((x) => x !== '').join('/');
}

/**
 * The template the report is written with, by its id in the list first: a rebuild's node data
 * names the new template by id and `name`, and merging it leaves the old `template_name` behind.
 */
export function chipTemplateName(template: GeneratedReport['template'] | undefined, templates: readonly TemplateChoice[]): string {
  if (!template) return '';
  const listed = template.id !== undefined ? templates.find((t) => t.id === template.id)?.name : undefined;
  return listed || template.template_name || template.name || '';
}

function TemplateChip(p: Pick<ReportPanelHeaderProps, 'report' | 'templates' | 'generating' | 'onChangeTemplate'>) {
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState('');
  const boxRef = useRef<HTMLDivElement | null>(null);
  const enabled = p.onChangeTemplate !== undefined && p.templates.length > 0 && !p.generating;
  const template = p.report?.template;
  const currentId = template?.id;

  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (boxRef.current && !boxRef.current.contains(e.target as Node)) {
        setOpen(false);
        setSearch('');
      }
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open]);

  const q = search.toLowerCase();
  const hits = p.templates.filter((t) => t.name.toLowerCase().includes(q));
  const templateName = chipTemplateName(template, p.templates);
  return (
    <div className="quor-tpl-wrap" ref={boxRef} style={{ position: 'relative' }}>
      <button
        type="button"
        className={`quor-tpl-chip${open ? ' open' : ''}`}
        disabled={!enabled}
        title={enabled ? 'Change template' : undefined}
        onClick={() => enabled && setOpen((o) => !o)}
      >
        <FileText size={14} className="quor-tpl-icon" />
        <span className="quor-tc-name">{template?.mod_study_name || 'Report'}</span>
        {templateName ? <span className="quor-tc-sub">{`· ${templateName}`}</span> : null}
        {enabled ? <ChevronDown size={13} className="quor-tc-chev" /> : null}
      </button>
      {open ? (
        <div className="quor-tpl-menu" style={{ position: 'absolute', width: 280, maxHeight: 300, overflow: 'auto', zIndex: 20 }}>
          <input autoFocus className="quor-tpl-search" placeholder="Search templates..." value={search} onChange={(e) => setSearch(e.target.value)} />
          {hits.length === 0 ? (
            <div className="quor-tpl-empty">No templates found</div>
          ) : (
            hits.map((t) => (
              <button
                type="button"
                key={t.id}
                className="quor-tpl-row"
                onClick={() => {
                  if (t.id === currentId) return;
                  setOpen(false);
                  setSearch('');
                  p.onChangeTemplate?.(t.id);
                }}
              >
                <span>{t.id === currentId ? `${t.name} (current)` : t.name}</span>
                {t.modality ? <span className="quor-tpl-mod">{t.modality}</span> : null}
              </button>
            ))
          )}
        </div>
      ) : null}
    </div>
  );
}

function VersionChips(p: Pick<ReportPanelHeaderProps, 'versions' | 'shownVersionId' | 'generating' | 'onSelectVersion'>) {
  const stripRef = useRef<HTMLDivElement | null>(null);
  useEffect(() => {
    const strip = stripRef.current;
    const chip = strip?.querySelector<HTMLElement>('.quor-vt-btn.on');
    if (!strip || !chip) return;
    const left = Math.max(0, chip.offsetLeft - (strip.clientWidth - chip.offsetWidth) / 2);
    strip.scrollTo?.({ left, behavior: 'smooth' });
  }, [p.shownVersionId, p.versions]);
  if (p.versions.length < 2) return null;
  return (
    <div className="quor-ver-toggle" ref={stripRef}>
      {p.versions.map((v) => (
        <button
          type="button"
          key={v.version_id}
          className={`quor-vt-btn${v.version_id === p.shownVersionId ? ' on' : ''}`}
          disabled={p.generating}
          onClick={() => p.onSelectVersion(v.version_id)}
        >
          {`v${v.version_number}`}
        </button>
      ))}
    </div>
  );
}

export function ReportPanelHeader(p: ReportPanelHeaderProps) {
  const pill = patientPillText(p.report);
  return (
    <div className="report-mode-header">
      <div className="quor-report-head-row">
        <TemplateChip report={p.report} templates={p.templates} generating={p.generating} onChangeTemplate={p.onChangeTemplate} />
        {pill !== '' ? <span className="quor-patient-pill">{pill}</span> : null}
        <VersionChips versions={p.versions} shownVersionId={p.shownVersionId} generating={p.generating} onSelectVersion={p.onSelectVersion} />
      </div>
      <div className="quor-report-tabs">
        <button type="button" className={`quor-rt${p.tab === 'report' ? ' on' : ''}`} onClick={() => p.onTab('report')}>
          Report
        </button>
        <button type="button" className={`quor-rt${p.tab === 'dictation' ? ' on' : ''}`} onClick={() => p.onTab('dictation')}>
          Dictation
        </button>
        <span className="quor-rt-spacer" />
        {p.tab === 'report' ? (
          <span className="quor-edit-hint">
            <Pencil size={12} />
            {p.generating ? 'editing opens when the report is complete' : 'click any line to edit'}
          </span>
        ) : null}
      </div>
    </div>
  );
}

// ---- body --------------------------------------------------------------------------------------

export interface SourceDictationViewProps {
  transcript: string;
  interim: string;
  isRecording: boolean;
  readOnly: boolean;
  onTranscript: (text: string) => void;
}

export function SourceDictationView(p: SourceDictationViewProps) {
  const ref = useRef<HTMLDivElement | null>(null);
  const editable = !p.isRecording && !p.readOnly;
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el || p.isRecording) return;
    if (el.ownerDocument.activeElement !== el && el.textContent !== p.transcript) el.textContent = p.transcript;
  });
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el || !p.isRecording) return;
    el.textContent = '';
    const committed = el.ownerDocument.createElement('span');
    committed.className = 'quor-dv-committed';
    committed.textContent = p.transcript;
    el.appendChild(committed);
    const interim = el.ownerDocument.createElement('span');
    interim.className = 'quor-dv-interim';
    el.appendChild(interim);
    el.scrollTop = el.scrollHeight;
  }, [p.isRecording, p.transcript]);
  useLayoutEffect(() => {
    const el = ref.current;
    const interim = el?.querySelector('.quor-dv-interim');
    if (!el || !interim || !p.isRecording) return;
    const text = p.interim.trim();
    interim.textContent = text === '' ? '' : p.transcript === '' || /\s$/.test(p.transcript) ? text : ` ${text}`;
    el.scrollTop = el.scrollHeight;
  }, [p.isRecording, p.interim, p.transcript]);

  const commit = () => {
    if (ref.current && editable) p.onTranscript(ref.current.textContent ?? '');
  };
  return (
    <div className="quor-dictation-view">
      <div className="quor-dv-label">Source dictation · what you said</div>
      <div ref={ref} className="quor-dict-edit" contentEditable={editable} suppressContentEditableWarning spellCheck={false} onInput={commit} onBlur={commit} />
      <div className="quor-dv-foot">
        {p.isRecording ? (
          <>
            <span className="quor-dv-dot" />
            Listening…
          </>
        ) : p.readOnly ? (
          'Source dictation'
        ) : (
          'Edit freely — click anywhere and type.'
        )}
      </div>
    </div>
  );
}

export interface ReportBodyProps {
  tab: PanelTab;
  progressiveLoading: boolean;
  generating: boolean;
  surgical: boolean;
  reportText: string;
  /** What a settling regeneration shows instead of the report text (its removed lines too). */
  displayText?: string | null;
  regeneratingSections?: readonly string[];
  changedLines?: readonly string[];
  removedLines?: readonly string[];
  /** The validation flags of the shown report: marked lines with their cards. */
  flags?: readonly ReportFlag[];
  /** Ends a settle that an edit interrupted once the editor loses the focus. */
  regeneration?: Pick<Regeneration, 'editorBlurred'>;
  viewingVersionNumber: number | null;
  loadingSection: LoadingSection;
  /** One line when the shown report is incomplete or not stored. */
  notice?: string | null;
  /** Bumped when dictation put text into the report; the editor's caret goes back to `reportCaret`. */
  caretRestore?: { serial: number; offset: number };
  dictation: SourceDictationViewProps;
  onEdit: (text: string) => void;
  onInteraction: (caret: number) => void;
  onBackToLatest: () => void;
}

const NO_FLAGS: readonly ReportFlag[] = [];
const NO_REGENERATION: Pick<Regeneration, 'editorBlurred'> = { editorBlurred: () => {} };

export function ReportBody(p: ReportBodyProps) {
  const bodyRef = useRef<HTMLDivElement | null>(null);
  useSettleEndsOnBlur(bodyRef, p.regeneration ?? NO_REGENERATION);
  // One body element in every branch, so the blur listener stays on it.
  if (p.progressiveLoading) {
    return (
      <div className="report-mode-body" ref={bodyRef}>
        <div className="progressive-section skeleton-section" data-testid="report-placeholder">
          <div className="report-skeleton-section-header">HISTORY</div>
          {SKELETON_WIDTHS.map((w) => (
            <div key={w} className="skeleton-line" style={{ width: w }} />
          ))}
        </div>
      </div>
    );
  }
  if (p.tab === 'dictation') {
    return (
      <div className="report-mode-body" ref={bodyRef}>
        <SourceDictationView {...p.dictation} />
      </div>
    );
  }
  const readOnly = p.viewingVersionNumber !== null;
  // An older version is not what was validated.
  const flags = readOnly ? NO_FLAGS : (p.flags ?? NO_FLAGS);
  return (
    <div className="report-mode-body" ref={bodyRef}>
      {p.notice ? (
        <div className="quor-report-notice toast-notification" role="alert" data-kind="error" style={NOTICE_STYLE}>
          {p.notice}
        </div>
      ) : null}
      {p.generating && p.reportText === '' && !p.surgical ? (
        <div className="report-loading-overlay">
          <span className="report-loading-spinner" />
          Generating report...
        </div>
      ) : null}
      {readOnly ? (
        <div className="quor-version-banner">
          {`Viewing Version ${p.viewingVersionNumber} (read-only)`}
          <button type="button" className="quor-version-back" onClick={p.onBackToLatest}>
            Back to latest
          </button>
        </div>
      ) : null}
      {/* While the report is still being written, edits wait: the editor opens once it is complete. */}
      <ReportContentEditor
        text={p.displayText ?? p.reportText}
        readOnly={readOnly || p.generating}
        regeneratingSections={p.regeneratingSections}
        changedLines={p.changedLines}
        removedLines={p.removedLines}
        flags={flags}
        loadingSection={p.loadingSection}
        caretRestore={p.caretRestore}
        onChange={p.onEdit}
        onInteraction={p.onInteraction}
      />
      <ReportFlagCards flags={flags} bodyRef={bodyRef} />
    </div>
  );
}

// ---- footer ------------------------------------------------------------------------------------

export interface ReportFooterProps {
  isRecording: boolean;
  generating: boolean;
  validating: boolean;
  showUpdate: boolean;
  onDictateMore: () => void;
  onUpdateReport: () => void;
  onNextCase: () => void;
}

export function ReportFooter(p: ReportFooterProps) {
  return (
    <div className="quor-report-foot">
      <button type="button" className="quor-rf-btn ghost" disabled={p.generating} onClick={p.onDictateMore}>
        {p.isRecording ? (
          <>
            <span className="quor-rf-rec-dot" />
            Recording…
          </>
        ) : (
          <>
            <Mic size={14} />
            Dictate more
          </>
        )}
      </button>
      <span className="quor-rf-spacer" />
      {p.validating ? (
        <span className="quor-rf-validating" role="status">
          Validating…
        </span>
      ) : null}
      {p.showUpdate ? (
        <button type="button" className="quor-rf-btn update" disabled={p.generating} onClick={p.onUpdateReport}>
          Update report
        </button>
      ) : null}
      <button
        type="button"
        className="quor-rf-btn next"
        disabled={p.isRecording || p.generating || p.validating}
        title={p.validating ? 'Waiting for validation' : undefined}
        onClick={p.onNextCase}
      >
        Next case
      </button>
    </div>
  );
}
