// The administrators' insights page: three tabs, each mounted (and so fetched) only while
// selected, with the user drawer and the review modal stacked above.
import { useState } from 'react';
import { AppLayout } from '../core/components';
import { ClickhousePanel } from './components/ClickhousePanel';
import { TessalyPanel } from './components/TessalyPanel';
import { ImpactPanel } from './components/ImpactPanel';
import { InsightsUserDrawer } from './drilldown/InsightsUserDrawer';
import { InsightsReviewModal } from './drilldown/InsightsReviewModal';

type Tab = 'clickhouse' | 'tessaly' | 'impact';
const TABS: Array<[Tab, string]> = [
  ['clickhouse', 'Dravik-wide QC'],
  ['tessaly', 'On Tessaly'],
  ['impact', 'Tessaly impact'],
];

export function InsightsPage() {
  const [tab, setTab] = useState<Tab>('clickhouse');
  const [email, setEmail] = useState<string | null>(null);
  const [reviewId, setReviewId] = useState<string | null>(null);
  return (
    <AppLayout>
      <div className="h-full overflow-y-auto p-6" data-page="insights">
        <div className="mb-4 flex gap-1 border-b border-gray-200 dark:border-gray-700" role="tablist">
          {TABS.map(([id, label]) => (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={tab === id}
              data-tab={id}
              className={`-mb-px border-b-2 px-3 py-2 text-sm ${tab === id ? 'border-indigo-500 font-medium text-indigo-600 dark:text-indigo-400' : 'border-transparent text-gray-500 dark:text-gray-400 hover:text-gray-800 dark:hover:text-gray-200'}`}
              onClick={() => setTab(id)}
            >
              {label}
            </button>
          ))}
        </div>
        {tab === 'clickhouse' && <ClickhousePanel />}
        {tab === 'tessaly' && <TessalyPanel onOpenUser={setEmail} />}
        {tab === 'impact' && <ImpactPanel onOpenUser={setEmail} />}
      </div>
      {email && <InsightsUserDrawer email={email} onClose={() => setEmail(null)} onOpenReview={setReviewId} inert={reviewId !== null} />}
      {reviewId && <InsightsReviewModal reviewId={reviewId} onClose={() => setReviewId(null)} hasBack={email !== null} />}
    </AppLayout>
  );
}
