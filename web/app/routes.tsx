// The main window's route table. There is no catch-all: a path that no route names shows an
// empty window. Each page is a chunk of its own, loaded when its route first shows. The floater
// window has a page shell and entry of its own (floater.html), without this table.
import { lazy, Suspense, type ComponentType, type ReactNode } from 'react';
import { Navigate, Route, Routes } from 'react-router';
import type { Role } from '../core/auth/user';
import { AuthGuard, RoleGuard } from './guards';
import { signedOutEntryRoute } from './accountMark';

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
      </Routes>
    </Suspense>
  );
}
