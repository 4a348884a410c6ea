// The multi-picker's groups: five modalities, in this order; studies of any other are not offered.
import type { Study } from '../services';

export const STUDY_GROUPS = ['XRAY', 'CT', 'MRI', 'NM', 'USG'] as const;

export function groupStudies(studies: readonly Study[], search = ''): Array<{ modality: string; studies: Study[] }> {
  const q = search.trim().toLowerCase();
  const hit = (s: Study) => !q || s.study_name.toLowerCase().includes(q) || s.modality.toLowerCase().includes(q);
  return STUDY_GROUPS.map((modality) => ({ modality, studies: studies.filter((s) => s.modality === modality && hit(s)) })).filter(
    (g) => g.studies.length > 0,
  );
}
