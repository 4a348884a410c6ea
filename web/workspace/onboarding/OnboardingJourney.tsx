// The journey: the stored state, the frame of every screen and the switch between screens.
import { lazy, Suspense, useCallback, useEffect, useRef, useState } from 'react';
import { useAuthStore } from '../../core/stores';
import { JourneyArc } from './JourneyArc';
import { DoctorLine, Hero } from './frame';
import { actOf, loadJourneyState, nextScreen, saveJourneyState, type JourneyContext, type JourneyState } from './journeyState';
import { IdentityScreen } from './IdentityScreen';
import { ChallengeScreen } from './ChallengeScreen';
import { PayoffScreen } from './PayoffScreen';
import { ClaimScreen } from './ClaimScreen';
import { TemplatesScreen } from './TemplatesScreen';
import { LaunchScreen } from './LaunchScreen';
import { sampleCaseFor } from './sandbox/sandboxRules';

const SandboxScreen = lazy(async () => ({ default: (await import('./sandbox/SandboxScreen')).SandboxScreen }));

export interface ScreenProps {
  ctx: JourneyContext;
  update(fields: Partial<JourneyContext>): void;
  next(): void;
}

export function OnboardingJourney({ onComplete, onLogIn }: { onComplete(): void; onLogIn(): void }) {
  const [state, setState] = useState<JourneyState>(() => loadJourneyState());
  const signedIn = useAuthStore((s) => s.isAuthenticated);

  // Written back after every change; the state as loaded is not a change.
  const loaded = useRef(state);
  useEffect(() => {
    if (state !== loaded.current) saveJourneyState(state);
  }, [state]);

  const update = useCallback((fields: Partial<JourneyContext>) => setState((s) => ({ ...s, ctx: { ...s.ctx, ...fields } })), []);
  const next = useCallback(() => setState((s) => ({ ...s, screen: nextScreen(s.screen) })), []);

  const { ctx, screen } = state;
  const act = actOf(screen);
  const props: ScreenProps = { ctx, update, next };

  return (
    <div className="journey theme-dravik" data-act={act} data-screen={screen}>
      {!signedIn && (
        <button type="button" className="j-login" onClick={onLogIn}>
          Log in
        </button>
      )}
      {screen !== 'id' && (
        <>
          <Hero docked />
          <DoctorLine ctx={ctx} />
        </>
      )}
      <div className="j-stage">
        {screen === 'id' && <IdentityScreen {...props} />}
        {screen === 'challenge' && <ChallengeScreen {...props} />}
        {screen === 'sandbox' && (
          <Suspense fallback={null}>
            <SandboxScreen {...props} sampleCase={sampleCaseFor(ctx.spec)} />
          </Suspense>
        )}
        {screen === 'payoff' && <PayoffScreen {...props} />}
        {screen === 'claim' && <ClaimScreen {...props} onLogIn={onLogIn} />}
        {screen === 'templates' && <TemplatesScreen {...props} />}
        {screen === 'launch' && <LaunchScreen {...props} onComplete={onComplete} />}
      </div>
      <JourneyArc act={act} floating={screen === 'sandbox'} />
    </div>
  );
}
