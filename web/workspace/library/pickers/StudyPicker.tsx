// One study chosen from a given list, searched by name, modality or label.
import type { Study } from '../services';
import { SinglePicker, type PickerKind } from './SinglePicker';

export const studyLabel = (s: Study) => `${s.modality} ${s.study_name}`;

const STUDY_KIND: PickerKind<Study> = {
  kind: 'study',
  labelOf: studyLabel,
  searchFields: (s) => [s.study_name, s.modality, studyLabel(s)],
  texts: { clear: 'Clear study', search: 'Search by name or modality...', noMatch: 'No studies match your search', none: 'No studies available' },
};

export interface StudyPickerProps {
  studies: readonly Study[];
  selectedStudyFk: number | null;
  onChange(id: number | null): void;
  disabled?: boolean;
  placeholder?: string;
}

export function StudyPicker({ studies, selectedStudyFk, onChange, disabled = false, placeholder = 'Search and select a study...' }: StudyPickerProps) {
  return <SinglePicker of={STUDY_KIND} items={studies} selectedId={selectedStudyFk} onChange={onChange} disabled={disabled} placeholder={placeholder} />;
}
