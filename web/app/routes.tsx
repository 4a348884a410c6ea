// The route table. There is no catch-all: a path that no route names shows an empty window.
import type { ReactNode } from 'react';
import { Navigate, Route, Routes } from 'react-router';
import type { Role } from '../core/auth/user';
import { AuthGuard, RoleGuard } from './guards';
import { AuthPage } from './AuthPage';
import { FloaterRoute } from './FloaterRoute';
import { signedOutEntryRoute } from './accountMark';
import {
  InsightsPage,
  MacroDetailPage,
  MainWorkspace,
  OnboardingPage,
  QcDashboardPage,
  QcHistoryPage,
  QcReviewPage,
  QcSettingsPage,
} from './placeholders';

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
  );
}
