// The six-step walk through the report: a ring round each target and a popover beside it.
import { useEffect, useState, type ReactNode, type RefObject } from 'react';
import { altKeyLabel } from '../../../core/chords';
import { placePopover, POPOVER_WIDTH, type Rect } from './sandboxRules';
import type { ReportTab } from './SandboxReportView';

interface TourStep {
  tab: ReportTab;
  target: string;
  place: 'below' | 'left';
  text: ReactNode;
}

const Cap = ({ children }: { children: string }) => <kbd className="rounded border border-white/25 px-1 font-mono text-xs">{children}</kbd>;

export const TOUR_STEPS: TourStep[] = [
  { tab: 'draft', target: 'chip', place: 'below', text: <>Switch <b>templates</b> from the chip — the report re-fits instantly.</> },
  {
    tab: 'draft',
    target: 'impression',
    place: 'below',
    text: (
      <>
        The <b>impression</b> is synthesized from your findings — not copied from the template. The impression and the entire report are <b>manually editable</b> — just click in and type.
      </>
    ),
  },
  { tab: 'draft', target: 'suggestion', place: 'below', text: <>Tessaly <b>self-checks</b> your dictation and flags anything worth a second look.</> },
  { tab: 'dictation', target: 'dictation', place: 'below', text: <>Your spoken words live in the <b>Dictation</b> tab — always one click away.</> },
  {
    tab: 'draft',
    target: 'dictate-more',
    place: 'left',
    text: (
      <>
        Add more any time with <b>Dictate more</b> — double-tap <Cap>{altKeyLabel()}</Cap> and keep talking.
      </>
    ),
  },
  { tab: 'draft', target: 'pill-last', place: 'below', text: <>Tap <b>Copy</b> on the pill to take the signed-ready report.</> },
];

const MEASURE_MS = [0, 90, 280, 520];

export function GuidedTour({ step, onTab, onStep, onDone, bodyRef }: { step: number; onTab(tab: ReportTab): void; onStep(step: number): void; onDone(): void; bodyRef: RefObject<HTMLDivElement> }) {
  const s = TOUR_STEPS[step];
  const [ring, setRing] = useState<Rect | null>(null);

  useEffect(() => {
    onTab(s.tab);
  }, [s, onTab]);

  useEffect(() => {
    const measure = () => {
      const el = document.querySelector<HTMLElement>(`[data-tour="${s.target}"]`);
      if (!el) {
        setRing(null);
        return;
      }
      const body = bodyRef.current;
      if (body && body.contains(el)) {
        const b = body.getBoundingClientRect();
        const r = el.getBoundingClientRect();
        if (r.top < b.top + 12 || r.bottom > b.bottom - 12) body.scrollTop += r.top - (b.top + 20);
      }
      const r = el.getBoundingClientRect();
      setRing({ left: r.left - 7, top: r.top - 7, width: r.width + 14, height: r.height + 14 });
    };
    const timers = MEASURE_MS.map((ms) => setTimeout(measure, ms));
    const body = bodyRef.current;
    body?.addEventListener('scroll', measure);
    window.addEventListener('resize', measure);
    return () => {
      timers.forEach(clearTimeout);
      body?.removeEventListener('scroll', measure);
      window.removeEventListener('resize', measure);
    };
  }, [s, bodyRef]);

  if (!ring) return null;
  const vp = { width: window.innerWidth, height: window.innerHeight };
  const at = placePopover(ring, vp, s.place);
  const last = step === TOUR_STEPS.length - 1;
  const popStyle =
    s.place === 'left' ? { left: at.left, top: at.top } : at.above ? { left: at.left, bottom: vp.height - at.top } : { left: at.left, top: at.top };
  return (
    <>
      <div className="coach-ring pointer-events-none fixed z-[120] rounded-xl border-2 border-[var(--acc)]" style={{ left: ring.left, top: ring.top, width: ring.width, height: ring.height }} data-testid="tour-ring" />
      <div
        className={`coach-pop fixed z-[130] rounded-xl border border-white/15 bg-[#12131c] p-4 text-left text-sm shadow-xl${at.above ? ' above' : ''}`}
        style={{ ...popStyle, width: POPOVER_WIDTH }}
        role="dialog"
        aria-label="Guided tour"
        data-testid="tour-popover"
      >
        <div className="text-xs uppercase tracking-wider text-white/40">
          Step {step + 1} of {TOUR_STEPS.length}
        </div>
        <p className="mt-2">{s.text}</p>
        <div className="mt-3 flex items-center justify-between">
          <span className="flex gap-1">
            {TOUR_STEPS.map((_, i) => (
              <span key={i} className={`h-1.5 w-1.5 rounded-full ${i === step ? 'bg-white' : 'bg-white/25'}`} />
            ))}
          </span>
          <span className="flex gap-2">
            {step > 0 && (
              <button type="button" className="j-btn ghost" style={{ height: 32 }} onClick={() => onStep(step - 1)}>
                Back
              </button>
            )}
            <button type="button" className="j-btn" style={{ height: 32 }} onClick={() => (last ? onDone() : onStep(step + 1))}>
              {last ? 'Done' : 'Next'}
            </button>
          </span>
        </div>
      </div>
    </>
  );
}
