// Pieces every screen shares: the docked product name with the doctor's line, the reveal's
// delays (a thousandth of themselves when the page asks for no motion) and the choice button.
import type { ReactNode } from 'react';
import type { JourneyContext } from './journeyState';

export const PRODUCT_NAME = 'Quorel';

export function motionScale(): number {
  const noAnim = document.documentElement.classList.contains('no-anim');
  const reduced = typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
  return noAnim || reduced ? 0.001 : 1;
}

export function Hero({ docked, step = 2 }: { docked: boolean; step?: number }) {
  return (
    <div className={`quor-hero${docked ? ' docked' : ''}`} data-testid="journey-hero" aria-label={PRODUCT_NAME}>
      <span className={`quor-hero-name${step >= 1 ? ' in' : ''}`}>Quor</span>
      <span className={`quor-hero-accent${step >= 2 ? ' in' : ''}`} style={{ padding: '0 0.08em 0 0' }}>
        el
      </span>
    </div>
  );
}

export function DoctorLine({ ctx, show = true }: { ctx: JourneyContext; show?: boolean }) {
  const name = ctx.name.trim();
  const spec = ctx.spec;
  if (!name && !spec) return null;
  return (
    <div className={`quor-meta${show ? ' show' : ''}`} data-testid="doctor-line">
      {name && <span className="nm">Dr. {name}</span>}
      {name && spec && <span className="dot" />}
      {spec && <span className="sp">{spec}</span>}
    </div>
  );
}

/** One answer of a radio group on the journey's screens, brighter once chosen. */
export function ChoiceButton({ checked, className, onClick, children }: { checked: boolean; className: string; onClick(): void; children: ReactNode }) {
  return (
    <button type="button" role="radio" aria-checked={checked} className={`${className} ${checked ? 'border-white/60 bg-white/10 text-white' : 'border-white/15 text-white/70'}`} onClick={onClick}>
      {children}
    </button>
  );
}
