// Stand-in pages for routes whose screens are built elsewhere; the frame, guards and
// navigation around them are final.
import { AppLayout } from '../core/components/AppLayout';

function Placeholder({ name }: { name: string }) {
  return (
    <div className="flex h-full items-center justify-center text-sm text-gray-500" data-page={name}>
      {name}
    </div>
  );
}

export function InsightsPage() {
  return (
    <AppLayout>
      <Placeholder name="insights" />
    </AppLayout>
  );
}

