// The route table. There is no catch-all: a path that no route names shows an empty window.
// The main window's pages are chunks of their own, loaded when their route first shows: the
// floater window never runs them. The floater's route stays in the root chunk and mounts in the
// window's first render: mounted later from a chunk of its own, its first dictation stopped after
// the first final text.
import { lazy, Suspense, type ComponentType, type ReactNode } from 'react';
import { Navigate, Route, Routes } from 'react-router';
import type { Role } from '../core/auth/user';
import { AuthGuard, RoleGuard } from './guards';
import { signedOutEntryRoute } from './accountMark';
import { FloaterRoute } from './FloaterRoute';

function page<M, K extends keyof M>(load: () => Promise<M>, name: K) {
  return lazy(async () => ({ default: (await load())[name] as ComponentType }));
}

const AuthPage = page(() => import('./AuthPage'), 'AuthPage');
const MainWorkspace = page(() => import('../workspace/MainWorkspace'), 'MainWorkspace');
const OnboardingPage = page(() => import('../workspace/onboarding/OnboardingPage'), 'OnboardingPage');
const QcDashboardPage = page(() => import('../qc/pages/QcDashboardPage'), 'QcDashboardPage');
const QcReviewPage = page(() => import('../qc/QcReviewPage'), 'QcReviewPage');
const QcHistoryPage = page(() => import('../qc/pages/QcHistoryPage'), 'QcHistoryPage');
const QcSettingsPage = page(() => import('../qc/pages/QcSettingsPage'), 'QcSettingsPage');
const MacroDetailPage = page(() => import('../workspace/library/macros/MacroDetailPage'), 'MacroDetailPage');
const InsightsPage = page(() => import('../insights/InsightsPage'), 'InsightsPage');

const MAIN_ROLES: Role[] = ['radiologist', 'admin', 'french'];
const QC_ROLES: Role[] = ['qc_reviewer', 'admin'];

function Guarded({ roles, fallback, children }: { roles: Role[]; fallback: ReactNode; children: ReactNode }) {
  return (
    <AuthGuard fallback={fallback}>
      <RoleGuard roles={roles}>{children}</RoleGuard>
    </AuthGuard>
  );
}

function EntryRedirect() {
  return <Navigate to={signedOutEntryRoute()} replace />;
}

export function AppRoutes() {
  const authInPlace = <AuthPage />;
  return (
    <Suspense fallback={null}>
      <Routes>
        <Route
          path="/"
          element={
            <Guarded roles={MAIN_ROLES} fallback={<EntryRedirect />}>
              <MainWorkspace />
            </Guarded>
          }
        />
        <Route path="/qc-dashboard" element={<Guarded roles={QC_ROLES} fallback={authInPlace}><QcDashboardPage /></Guarded>} />
        <Route path="/qc-review" element={<Guarded roles={QC_ROLES} fallback={authInPlace}><QcReviewPage /></Guarded>} />
        <Route path="/qc-history" element={<Guarded roles={QC_ROLES} fallback={authInPlace}><QcHistoryPage /></Guarded>} />
        <Route path="/qc-settings" element={<Guarded roles={QC_ROLES} fallback={authInPlace}><QcSettingsPage /></Guarded>} />
        <Route path="/onboarding" element={<OnboardingPage />} />
        <Route path="/macros/:id" element={<Guarded roles={MAIN_ROLES} fallback={authInPlace}><MacroDetailPage /></Guarded>} />
        <Route path="/insights" element={<Guarded roles={['admin']} fallback={authInPlace}><InsightsPage /></Guarded>} />
        <Route path="/auth" element={<AuthPage />} />
        <Route path="/floater" element={<FloaterRoute />} />
      </Routes>
    </Suspense>
  );
}
