// One of the user's referring physicians; the full list is loaded once, when first shown.
import { useEffect, useState } from 'react';
import { physicianService, type PhysicianSummary } from '../services';
import { SinglePicker } from './SinglePicker';

const labelOf = (p: PhysicianSummary) => (p.sub_specialty ? `${p.name} (${p.sub_specialty})` : p.name);

function filterPhysicians(physicians: readonly PhysicianSummary[], search: string): readonly PhysicianSummary[] {
  const q = search.trim().toLowerCase();
  return q ? physicians.filter((p) => [p.name, p.sub_specialty ?? ''].some((f) => f.toLowerCase().includes(q))) : physicians;
}

export interface PhysicianPickerProps {
  selectedPhysicianId: number | null;
  onChange(id: number | null): void;
  disabled?: boolean;
  placeholder?: string;
}

const TEXTS = { clear: 'Clear physician', search: 'Search by name or specialty...', noMatch: 'No physicians match your search', none: 'No physicians available' };

export function PhysicianPicker({ selectedPhysicianId, onChange, disabled = false, placeholder = 'Select a referring physician...' }: PhysicianPickerProps) {
  const [physicians, setPhysicians] = useState<PhysicianSummary[]>([]);
  const [loading, setLoading] = useState(true);

  useEffect(() => {
    let gone = false;
    physicianService
      .getAllPhysicians()
      .then((list) => !gone && setPhysicians(Array.isArray(list) ? list : []))
      .catch((err) => console.error('Failed to fetch physicians:', err))
      .finally(() => !gone && setLoading(false));
    return () => {
      gone = true;
    };
  }, []);

  return (
    <SinglePicker
      kind="physician"
      items={physicians}
      selectedId={selectedPhysicianId}
      onChange={onChange}
      labelOf={labelOf}
      filter={filterPhysicians}
      disabled={disabled}
      placeholder={loading ? 'Loading...' : placeholder}
      texts={TEXTS}
    />
  );
}
