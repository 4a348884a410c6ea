import { useCallback } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { useAppStore, type Section } from '../stores/appStore';
import { useCurrentRole } from '../hooks/useCurrentRole';
import { useLeavePage } from './leaveGuard';

/** Moves to a route or to a section of the main workspace, and to the role's settings; a page with unsettled work is asked first. */
export function useSectionNavigation() {
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const setCurrentSection = useAppStore((s) => s.setCurrentSection);
  const role = useCurrentRole();
  const leavePage = useLeavePage();

  const goToRoute = useCallback(
    (route: string) => {
      if (pathname !== route) leavePage(() => navigate(route));
    },
    [navigate, pathname, leavePage],
  );

  const goToSection = useCallback(
    (section: Section) => {
      if (pathname === '/') return setCurrentSection(section);
      leavePage(() => {
        navigate('/');
        setCurrentSection(section);
      });
    },
    [navigate, pathname, setCurrentSection, leavePage],
  );

  const goToSettings = useCallback(() => {
    if (role === 'qc_reviewer') goToRoute('/qc-settings');
    else goToSection('settings');
  }, [role, goToRoute, goToSection]);

  return { goToRoute, goToSection, goToSettings, pathname, role };
}
