// A report's versions as the editor lists them.
import type { ReportVersion } from '../../core/reports';
import { countWords } from './reportText';

export interface ReportVersionItem {
  id: number;
  version_id: number;
  version_number: number;
  template_id: number | null;
  created_at: string;
  updated_at: string;
  content: string;
  word_count: number;
}

/** The text a version holds: its report, else its older findings, else nothing. */
export const latestText = (v: Pick<ReportVersion, 'restructure_report' | 'findings'> | null | undefined): string =>
  v?.restructure_report || v?.findings || '';

export function versionItems(versions: readonly ReportVersion[]): ReportVersionItem[] {
  return [...versions].sort((a, b) => b.version_number - a.version_number).map((v) => {
    const content = latestText(v);
    return {
      id: v.version_id,
      version_id: v.version_id,
      version_number: v.version_number,
      template_id: v.template_id ?? null,
      created_at: v.created_at,
      updated_at: v.updated_at,
      content,
      word_count: countWords(content),
    };
  });
}
