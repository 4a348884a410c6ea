import { useCallback } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { useAppStore, type Section } from '../stores/appStore';
import { useCurrentRole } from '../hooks/useCurrentRole';

/** Moves to a route or to a section of the main workspace, and to the role's settings. */
export function useSectionNavigation() {
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const setCurrentSection = useAppStore((s) => s.setCurrentSection);
  const role = useCurrentRole();

  const goToRoute = useCallback(
    (route: string) => {
      if (pathname !== route) navigate(route);
    },
    [navigate, pathname],
  );

  const goToSection = useCallback(
    (section: Section) => {
      if (pathname !== '/') navigate('/');
      setCurrentSection(section);
    },
    [navigate, pathname, setCurrentSection],
  );

  const goToSettings = useCallback(() => {
    if (role === 'qc_reviewer') goToRoute('/qc-settings');
    else goToSection('settings');
  }, [role, goToRoute, goToSection]);

  return { goToRoute, goToSection, goToSettings, pathname, role };
}
