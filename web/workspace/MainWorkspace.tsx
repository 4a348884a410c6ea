// The page of "/" in the main window: the frame around the section the sidebar chose. It opens
// the floater collapsed shortly after it shows and turns the floater's request to open a report
// (with or without its validation) into a visit to the archive.
import { useEffect } from 'react';
import { listenEvent } from '../core/bridge';
import { AppLayout } from '../core/components';
import { useOpenFloaterOnShow } from '../core/hooks';
import { useAppStore, type Section } from '../core/stores';
import { DashboardPage } from './dashboard/DashboardPage';
import { LibraryPage } from './library/LibraryPage';
import { ReportsPage } from './reports/ReportsPage';
import { SettingsPage } from './settings/SettingsPage';

interface OpenReportPayload {
  report_id: number;
  open_validation: boolean;
}

const LIBRARY_SECTIONS: Section[] = ['library_templates', 'library_macros', 'library_physicians'];

function SectionView({ section }: { section: Section }) {
  if (LIBRARY_SECTIONS.includes(section)) return <LibraryPage activeSection={section} />;
  if (section === 'reports') return <ReportsPage />;
  if (section === 'settings') return <SettingsPage />;
  return <DashboardPage />;
}

export function MainWorkspace() {
  useOpenFloaterOnShow();
  const section = useAppStore((s) => s.currentSection);
  useEffect(() => {
    let unlisten: (() => void) | null = null;
    let gone = false;
    listenEvent<OpenReportPayload>('open-report-with-validation', (e) => {
      const { setPendingReportValidation, setCurrentSection } = useAppStore.getState();
      setPendingReportValidation({ reportId: e.payload.report_id, openValidation: e.payload.open_validation });
      setCurrentSection('reports');
    })
      .then((u) => (gone ? u() : (unlisten = u)))
      .catch(() => {});
    return () => {
      gone = true;
      unlisten?.();
    };
  }, []);
  return (
    <AppLayout>
      <div data-page="main-workspace" data-section={section} className="h-full">
        <SectionView section={section} />
      </div>
    </AppLayout>
  );
}
