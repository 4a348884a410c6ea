// The simulated report: template chip, the two tabs, the editable sections and the self-check card.
import { useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { Check, ChevronDown } from 'lucide-react';
import { EditableText } from './EditableText';
import { SANDBOX_TEMPLATES, type SampleCase, type SandboxReport } from './sandboxRules';

export type ReportTab = 'draft' | 'dictation';

export interface SandboxReportViewProps {
  report: SandboxReport;
  sampleCase: SampleCase;
  tab: ReportTab;
  onTab(tab: ReportTab): void;
  onChange(report: SandboxReport): void;
  bodyRef: RefObject<HTMLDivElement>;
  onDictateMore(): void;
}

export function SandboxReportView({ report, sampleCase, tab, onTab, onChange, bodyRef, onDictateMore }: SandboxReportViewProps) {
  const [menuOpen, setMenuOpen] = useState(false);
  const picked = SANDBOX_TEMPLATES.find((t) => t.id === report.templateId);
  const chip = picked ?? report.template;
  const panel = useRef<HTMLDivElement>(null);
  const card = useRef<HTMLDivElement>(null);
  const [cardTop, setCardTop] = useState<number | null>(null);

  // The self-check card stands beside its flagged line on wide windows.
  useLayoutEffect(() => {
    if (!report.suggestion || tab !== 'draft') return;
    const align = () => {
      const line = panel.current?.querySelector('[data-flagged]');
      if (!panel.current || !line || window.innerWidth <= 1180) {
        setCardTop(null);
        return;
      }
      setCardTop(Math.round(Math.max(8, line.getBoundingClientRect().top - panel.current.getBoundingClientRect().top)));
    };
    align();
    const body = bodyRef.current;
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(align) : null;
    if (panel.current) observer?.observe(panel.current);
    body?.addEventListener('scroll', align);
    window.addEventListener('resize', align);
    return () => {
      observer?.disconnect();
      body?.removeEventListener('scroll', align);
      window.removeEventListener('resize', align);
    };
  }, [report.suggestion, tab, bodyRef]);

  const setFinding = (i: number, desc: string) => onChange({ ...report, findings: report.findings.map((f, j) => (j === i ? { ...f, desc } : f)) });

  return (
    <div ref={panel} className="relative w-full rounded-2xl border border-white/10 bg-[#12131c]/90 text-left" data-testid="sandbox-report">
      <div className="rep-head flex items-center justify-between gap-2 border-b border-white/10 px-4 py-3">
        <div className="relative">
          <button type="button" data-tour="chip" className="flex items-center gap-1 rounded-full border border-white/15 px-3 py-1 text-sm" onClick={() => setMenuOpen((o) => !o)} data-testid="template-chip">
            {chip.name}
            {chip.sub ? ` · ${chip.sub}` : ''}
            <ChevronDown className="h-3 w-3" />
          </button>
          {menuOpen && (
            <div className="tpl-menu absolute left-0 top-full z-20 mt-1 w-64 rounded-xl border border-white/10 bg-[#12131c] p-1" role="menu" aria-label="Report template">
              <div className="px-3 py-1 text-xs uppercase tracking-wider text-white/40">Report template</div>
              {SANDBOX_TEMPLATES.map((t) => (
                <button
                  key={t.id}
                  type="button"
                  role="menuitemradio"
                  aria-checked={t.id === report.templateId}
                  className="flex w-full items-center justify-between rounded-lg px-3 py-1.5 text-left text-sm hover:bg-white/5"
                  onClick={() => {
                    setMenuOpen(false);
                    onChange({ ...report, templateId: t.id });
                  }}
                >
                  <span>
                    {t.name} · {t.sub}
                  </span>
                  {t.id === report.templateId && <Check className="h-4 w-4" />}
                </button>
              ))}
            </div>
          )}
        </div>
        <div className="flex items-center gap-1" role="tablist">
          <button type="button" role="tab" aria-selected={tab === 'draft'} className={`rounded-md px-2 py-1 text-sm ${tab === 'draft' ? 'bg-white/10' : 'text-white/60'}`} onClick={() => onTab('draft')}>
            Report
          </button>
          <button type="button" role="tab" aria-selected={tab === 'dictation'} className={`rounded-md px-2 py-1 text-sm ${tab === 'dictation' ? 'bg-white/10' : 'text-white/60'}`} onClick={() => onTab('dictation')}>
            Dictation
          </button>
        </div>
        {tab === 'draft' && <span className="text-xs text-white/40">click any line to edit</span>}
      </div>
      <div ref={bodyRef} className="max-h-[52vh] overflow-y-auto px-5 py-4 text-sm leading-relaxed" data-testid="report-body">
        {tab === 'draft' ? (
          <>
            <section className="rep-section">
              <h4 className="text-xs font-semibold uppercase tracking-wider text-white/50">Clinical History</h4>
              <p>{report.history}</p>
            </section>
            <section className="rep-section mt-3">
              <h4 className="text-xs font-semibold uppercase tracking-wider text-white/50">Protocol</h4>
              <p>{report.protocol}</p>
            </section>
            <section className="rep-section mt-3" data-testid="findings">
              <h4 className="text-xs font-semibold uppercase tracking-wider text-white/50">{report.suggestion ? 'Observations:' : 'Findings'}</h4>
              {report.findings.map((f, i) => {
                const flagged = report.suggestion?.lineIndex === i;
                return (
                  <p key={`${i}:${f.anat}`} data-flagged={flagged ? '' : undefined} data-finding={f.anat}>
                    {flagged && <span className="flag mr-1 inline-block h-1.5 w-1.5 rounded-full bg-amber-400" />}
                    <strong>{f.anat}:</strong> <EditableText value={f.desc} onCommit={(t) => setFinding(i, t)} />
                  </p>
                );
              })}
            </section>
            <section className="rep-section mt-3" data-tour="impression">
              <h4 className="text-xs font-semibold uppercase tracking-wider text-white/50">Impression</h4>
              <EditableText value={report.impression} onCommit={(t) => onChange({ ...report, impression: t })} />
            </section>
            {report.advice !== '' && (
              <section className="rep-section mt-3" data-testid="advice">
                <h4 className="text-xs font-semibold uppercase tracking-wider text-white/50">Advice</h4>
                <EditableText value={report.advice} onCommit={(t) => onChange({ ...report, advice: t })} />
              </section>
            )}
          </>
        ) : (
          <div className="dictation-view" data-tour="dictation">
            <h4 className="text-xs font-semibold uppercase tracking-wider text-white/50">Source dictation · what you said</h4>
            <p className="mt-2">{sampleCase.dictation}</p>
            <p className="mt-3 text-xs text-white/40">Edit freely — click anywhere and type.</p>
          </div>
        )}
      </div>
      <div className="flex justify-between border-t border-white/10 px-4 py-3">
        <button type="button" className="j-btn ghost" data-tour="dictate-more" onClick={onDictateMore}>
          Dictate more
        </button>
        <button type="button" className="j-btn" disabled>
          Next case
        </button>
      </div>
      {report.suggestion && tab === 'draft' && (
        <div
          ref={card}
          className="obs-suggest absolute left-full ml-4 w-64 rounded-xl border border-amber-400/30 bg-[#12131c] p-3 text-sm"
          style={cardTop !== null ? { top: cardTop } : undefined}
          data-tour="suggestion"
          data-testid="suggestion-card"
        >
          <div className="text-xs font-semibold uppercase tracking-wider text-amber-300">{report.suggestion.label}</div>
          <p className="mt-1">{report.suggestion.text}</p>
        </div>
      )}
    </div>
  );
}
