// Stand-in pages for routes whose screens are built elsewhere; the frame, guards and
// navigation around them are final.
import { AppLayout } from '../core/components/AppLayout';
import { useOpenFloaterOnShow } from '../core/hooks/useFloaterWindow';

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
export const QcHistoryPage = () => <QcPage name="qc-history" />;
export const QcSettingsPage = () => <QcPage name="qc-settings" />;

export const QcFloater = () => <div data-floater="qc" />;
