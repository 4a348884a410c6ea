// The cells the dashboard's and the history's review rows share.
import { CircleCheck, TriangleAlert } from 'lucide-react';
import type { QcHistoryItem } from '../types';
import { patientSummary } from './qcPageRules';

export function PatientCell({ item }: { item: QcHistoryItem }) {
  const { text, modality } = patientSummary(item.patient_info);
  return (
    <td className="px-4 py-3 text-sm" data-cell="patient">
      {text}
      {modality && <span className="ml-2 font-mono text-xs text-gray-500 dark:text-gray-400">{modality}</span>}
    </td>
  );
}

export function StudyCell({ item }: { item: QcHistoryItem }) {
  const study = typeof item.patient_info?.study_name === 'string' && item.patient_info.study_name ? item.patient_info.study_name : null;
  return (
    <td className="px-4 py-3 text-sm" data-cell="study">
      <span className="block max-w-[260px] truncate" title={study ?? undefined}>
        {study ?? '—'}
      </span>
    </td>
  );
}

export function CriticCell({ item }: { item: QcHistoryItem }) {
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

export function PlaceholderRows({ rows, cells }: { rows: number; cells: number }) {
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

export const headCell = 'px-4 py-2 text-left text-xs font-medium uppercase tracking-wide text-gray-500 dark:text-gray-400';

export const errorText = (err: unknown): string => (err instanceof Error ? err.message : String(err));
