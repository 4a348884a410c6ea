// What the dashboard's and the history's pages share: the heading with "New review" and the
// table of reviews (the history's rows add the execution path and the rejected count).
import type { ReactNode } from 'react';
import { useNavigate } from 'react-router';
import { CircleCheck, Plus, TriangleAlert } from 'lucide-react';
import { Button, mergeClassNames } from '../../core/components';
import type { QcHistoryItem } from '../types';
import { formatChangeType, formatRelativeTime, formatStamp, patientSummary } from './qcPageRules';

export function QcPageHead({ title, subtitle }: { title: string; subtitle: ReactNode }) {
  const navigate = useNavigate();
  return (
    <div className="flex items-start justify-between gap-4">
      <div>
        <h1 className="text-2xl font-semibold">{title}</h1>
        {subtitle}
      </div>
      <Button onClick={() => navigate('/qc-review')}>
        <Plus className="mr-2 h-4 w-4" />
        New review
      </Button>
    </div>
  );
}

function PatientCell({ item }: { item: QcHistoryItem }) {
  const { text, modality } = patientSummary(item.patient_info);
  return (
    <td className="px-4 py-3 text-sm" data-cell="patient">
      {text}
      {modality && <span className="ml-2 font-mono text-xs text-gray-500 dark:text-gray-400">{modality}</span>}
    </td>
  );
}

function StudyCell({ item }: { item: QcHistoryItem }) {
  const study = typeof item.patient_info?.study_name === 'string' && item.patient_info.study_name ? item.patient_info.study_name : null;
  return (
    <td className="px-4 py-3 text-sm" data-cell="study">
      <span className="block max-w-[260px] truncate" title={study ?? undefined}>
        {study ?? '—'}
      </span>
    </td>
  );
}

function CriticCell({ item }: { item: QcHistoryItem }) {
  return (
    <td className="px-4 py-3 text-sm" data-cell="critic">
      {item.critic_passed === true ? (
        <span className="inline-flex items-center gap-1 text-green-600 dark:text-green-400">
          <CircleCheck className="h-4 w-4" />
          Passed
        </span>
      ) : (
        <span className="inline-flex items-center gap-1 text-amber-600 dark:text-amber-400">
          <TriangleAlert className="h-4 w-4" />
          Issues
        </span>
      )}
    </td>
  );
}

function PlaceholderRows({ rows, cells }: { rows: number; cells: number }) {
  return (
    <>
      {Array.from({ length: rows }, (_, r) => (
        <tr key={r} data-placeholder-row="">
          {Array.from({ length: cells }, (_, c) => (
            <td key={c} className="px-4 py-3">
              <div className="h-4 animate-pulse rounded bg-gray-200 dark:bg-gray-700" />
            </td>
          ))}
        </tr>
      ))}
    </>
  );
}

const headCell = 'px-4 py-2 text-left text-xs font-medium uppercase tracking-wide text-gray-500 dark:text-gray-400';

export const errorText = (err: unknown): string => (err instanceof Error ? err.message : String(err));

const HEADS = ['Date', 'Patient', 'Study', 'Change', 'Critic'];

export function ReviewsTable({
  items,
  loading,
  variant,
  emptyHint,
}: {
  items: QcHistoryItem[];
  loading: boolean;
  /** "recent": relative dates; "history": full stamps, the execution path and the rejected count. */
  variant: 'recent' | 'history';
  emptyHint: string;
}) {
  const history = variant === 'history';
  const cells = history ? 6 : 5;
  return (
    <table className="w-full">
      <thead>
        <tr>
          {HEADS.map((h) => (
            <th key={h} className={headCell}>
              {h}
            </th>
          ))}
          {history && <th className={mergeClassNames(headCell, 'text-right')}>Rejected</th>}
        </tr>
      </thead>
      <tbody>
        {loading ? (
          <PlaceholderRows rows={history ? 6 : 4} cells={cells} />
        ) : items.length === 0 ? (
          <tr>
            <td colSpan={cells} className="px-4 py-8 text-center">
              <p className="font-medium">No saved reviews yet</p>
              <p className="text-sm text-gray-500">{emptyHint}</p>
            </td>
          </tr>
        ) : (
          items.map((item) => (
            <tr key={item.id} data-review={item.id} className="border-t border-gray-100 dark:border-gray-800">
              <td className="px-4 py-3 text-sm" data-cell="date">
                {history ? formatStamp(item.created_at) : formatRelativeTime(item.created_at)}
              </td>
              <PatientCell item={item} />
              <StudyCell item={item} />
              <td className="px-4 py-3 text-sm" data-cell="change">
                {item.change_type ? formatChangeType(item.change_type) : '—'}
                {history && item.execution_path && <span className="block font-mono text-xs text-gray-500">{item.execution_path}</span>}
              </td>
              <CriticCell item={item} />
              {history && (
                <td
                  className={mergeClassNames('px-4 py-3 text-right text-sm tabular-nums', item.rejected_count > 0 ? 'font-medium text-gray-900 dark:text-gray-100' : 'text-gray-400')}
                  data-cell="rejected"
                >
                  {item.rejected_count}
                </td>
              )}
            </tr>
          ))
        )}
      </tbody>
    </table>
  );
}
