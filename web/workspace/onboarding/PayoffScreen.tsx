// The simulated personal best from the sandbox's report time.
import { Lock } from 'lucide-react';
import type { ScreenProps } from './OnboardingJourney';
import { formatMinutesSeconds, minutesText, multiplierText, reportTimeOf, speedMultiplier } from './journeyState';

export function PayoffScreen({ ctx, next }: ScreenProps) {
  const t = reportTimeOf(ctx);
  const best = formatMinutesSeconds(t);
  return (
    <div className="j-screen">
      <div className="j-eyebrow acc">New personal best</div>
      <div className="j-h bm-reveal" data-testid="payoff-hero">
        {best}
      </div>
      <div className="bm-reveal d2 mt-8 w-80 space-y-2 text-left">
        <div className="flex justify-between border-b border-white/10 pb-2">
          <span className="text-white/60">Your average</span>
          <span>{minutesText(ctx.minutes)} min</span>
        </div>
        <div className="flex justify-between">
          <span className="text-white/60">Quorel</span>
          <span>{best}</span>
        </div>
      </div>
      <div className="bm-reveal d3 mt-6 text-2xl font-semibold" data-testid="payoff-multiplier">
        {multiplierText(speedMultiplier(ctx.minutes, t))}× faster
      </div>
      <div className="j-cta-row">
        <button type="button" className="j-btn lg" onClick={next}>
          <Lock /> Claim your spot
        </button>
      </div>
      <div className="j-hint">Same expertise. Less friction.</div>
    </div>
  );
}
