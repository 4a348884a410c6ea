// One of the user's referring physicians; the full list is loaded once, when first shown.
import { useEffect, useState } from 'react';
import { physicianService, type PhysicianSummary } from '../services';
import { SinglePicker, type PickerKind } from './SinglePicker';

/** What a search over physicians looks in, here and on the physicians page. */
export const physicianSearchFields = (p: PhysicianSummary) => [p.name, p.sub_specialty ?? ''];

const PHYSICIAN_KIND: PickerKind<PhysicianSummary> = {
  kind: 'physician',
  labelOf: (p) => (p.sub_specialty ? `${p.name} (${p.sub_specialty})` : p.name),
  searchFields: physicianSearchFields,
  texts: { clear: 'Clear physician', search: 'Search by name or specialty...', noMatch: 'No physicians match your search', none: 'No physicians available' },
};

export interface PhysicianPickerProps {
  selectedPhysicianId: number | null;
  onChange(id: number | null): void;
  disabled?: boolean;
  placeholder?: string;
}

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

  return <SinglePicker of={PHYSICIAN_KIND} items={physicians} selectedId={selectedPhysicianId} onChange={onChange} disabled={disabled} placeholder={loading ? 'Loading...' : placeholder} />;
}
