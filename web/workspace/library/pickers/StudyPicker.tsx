// One study chosen from a given list, searched by name, modality or label.
import type { Study } from '../services';
import { SinglePicker } from './SinglePicker';

export const studyLabel = (s: Study) => `${s.modality} ${s.study_name}`;

export function filterStudies(studies: readonly Study[], search: string): Study[] {
  const q = search.trim().toLowerCase();
  if (!q) return [...studies];
  return studies.filter((s) => [s.study_name, s.modality, studyLabel(s)].some((f) => f.toLowerCase().includes(q)));
}

export interface StudyPickerProps {
  studies: readonly Study[];
  selectedStudyFk: number | null;
  onChange(id: number | null): void;
  disabled?: boolean;
  placeholder?: string;
}

const TEXTS = { clear: 'Clear study', search: 'Search by name or modality...', noMatch: 'No studies match your search', none: 'No studies available' };

export function StudyPicker({ studies, selectedStudyFk, onChange, disabled = false, placeholder = 'Search and select a study...' }: StudyPickerProps) {
  return (
    <SinglePicker
      kind="study"
      items={studies}
      selectedId={selectedStudyFk}
      onChange={onChange}
      labelOf={studyLabel}
      filter={filterStudies}
      disabled={disabled}
      placeholder={placeholder}
      texts={TEXTS}
    />
  );
}
