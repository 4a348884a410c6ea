// The last screen: the keys on one card, and the way into the workspace.
import { altKeyLabel } from '../../core/chords';
import type { ScreenProps } from './OnboardingJourney';
import { doctorFirst } from './journeyState';

const Cap = ({ children }: { children: string }) => <kbd className="keycap rounded-md border border-white/25 px-2 py-1 font-mono text-sm">{children}</kbd>;

export function LaunchScreen({ ctx, onComplete }: ScreenProps & { onComplete(): void }) {
  const alt = altKeyLabel();
  return (
    <div className="j-screen">
      <h1 className="j-h j-anim">
        Go read some scans,
        <br />
        Dr. {doctorFirst(ctx.name)}.
      </h1>
      <p className="j-sub j-anim d1">Everything's set. The next report is a real one.</p>
      <div className="j-anim d2 mt-8 grid grid-cols-[auto_auto] items-center gap-x-6 gap-y-3 text-left" data-testid="cheat-sheet">
        <span className="flex gap-1">
          <Cap>{alt}</Cap>
          <Cap>{alt}</Cap>
        </span>
        <span>Talk</span>
        <span className="flex gap-1">
          <Cap>{alt}</Cap>
        </span>
        <span>Stop</span>
        <span className="flex gap-1">
          <Cap>{alt}</Cap>
          <Cap>C</Cap>
        </span>
        <span>Generate</span>
      </div>
      <div className="j-cta-row">
        <button type="button" className="j-btn lg" onClick={onComplete}>
          Start my day
        </button>
      </div>
      <div className="j-hint">You can change shortcuts later in Settings.</div>
    </div>
  );
}
