// The route "/onboarding": the journey in its full-page container. Completing it forgets the
// journey's stored state and marks onboarding done for this computer.
import { useCallback } from 'react';
import { useNavigate } from 'react-router';
import { useAppStore } from '../../core/stores';
import { OnboardingJourney } from './OnboardingJourney';
import { clearJourneyState } from './journeyState';

export function OnboardingPage() {
  const navigate = useNavigate();
  const setOnboardingCompleted = useAppStore((s) => s.setOnboardingCompleted);
  const complete = useCallback(() => {
    clearJourneyState();
    setOnboardingCompleted(true);
    navigate('/', { replace: true });
  }, [navigate, setOnboardingCompleted]);
  const logIn = useCallback(() => navigate('/auth'), [navigate]);
  return (
    <div className="quor-journey" data-page="onboarding">
      <OnboardingJourney onComplete={complete} onLogIn={logIn} />
    </div>
  );
}
