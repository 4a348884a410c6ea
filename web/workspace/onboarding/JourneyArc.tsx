// The six acts of the journey: earlier acts done, the current one active.
import { ACTS } from './journeyState';

export function JourneyArc({ act, floating }: { act: number; floating?: boolean }) {
  return (
    <nav className="j-arc" aria-label="Journey" data-testid="journey-arc" style={floating ? { bottom: 26 } : undefined}>
      {ACTS.map((a, i) => {
        const n = i + 1;
        const state = n < act ? 'done' : n === act ? 'active' : '';
        return (
          <span key={a.numeral} className={`node ${state}`.trim()} title={`${a.numeral} ${a.name}`} data-act-node={n} aria-current={n === act ? 'step' : undefined} />
        );
      })}
    </nav>
  );
}
