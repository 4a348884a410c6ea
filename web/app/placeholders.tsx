// Stand-in pages for routes whose screens are built elsewhere; the frame, guards and
// navigation around them are final.
import { useNavigate } from 'react-router';
import { AppLayout } from '../core/components/AppLayout';
import { Button } from '../core/components/Button';
import { useOpenFloaterOnShow } from '../core/hooks/useFloaterWindow';
import { useAppStore } from '../core/stores/appStore';
import { useAuthStore } from '../core/stores/authStore';

function Placeholder({ name }: { name: string }) {
  return (
    <div className="flex h-full items-center justify-center text-sm text-gray-500" data-page={name}>
      {name}
    </div>
  );
}

function QcPage({ name }: { name: string }) {
  useOpenFloaterOnShow();
  return (
    <AppLayout>
      <Placeholder name={name} />
    </AppLayout>
  );
}

export const QcDashboardPage = () => <QcPage name="qc-dashboard" />;
export const QcReviewPage = () => <QcPage name="qc-review" />;
export const QcHistoryPage = () => <QcPage name="qc-history" />;
export const QcSettingsPage = () => <QcPage name="qc-settings" />;

export function InsightsPage() {
  return (
    <AppLayout>
      <Placeholder name="insights" />
    </AppLayout>
  );
}

/** The journey's two ways out: "Log in" and finishing it. */
export function OnboardingPage() {
  const navigate = useNavigate();
  const setOnboardingCompleted = useAppStore((s) => s.setOnboardingCompleted);
  const signedIn = useAuthStore((s) => s.isAuthenticated);
  return (
    <div className="quor-journey flex h-screen flex-col items-center justify-center gap-4" data-page="onboarding">
      {signedIn ? (
        <Button
          onClick={() => {
            try {
              localStorage.removeItem('quor_journey_v1');
            } catch {
              // Nothing kept to remove.
            }
            setOnboardingCompleted(true);
            navigate('/', { replace: true });
          }}
        >
          Continue
        </Button>
      ) : (
        <Button variant="outline" onClick={() => navigate('/auth')}>
          Log in
        </Button>
      )}
    </div>
  );
}

export const QcFloater = () => <div data-floater="qc" />;
