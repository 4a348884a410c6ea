// The patient details of a review. Empty fields are left out of what is sent; an age outside
// 0–150 is flagged once the field is left, and still sent as typed.
import { useState, type ReactNode } from 'react';
import { Input, Select } from '../../core/components';
import { QC_MODALITIES, type QcPatientInfo } from '../types';

export type QcPatientForm = Partial<QcPatientInfo> & { organs: string[] };

export const emptyPatientForm = (): QcPatientForm => ({ organs: [] });

export function patientInfoOf(form: QcPatientForm): QcPatientInfo {
  return {
    ...(form.age !== undefined ? { age: form.age } : {}),
    ...(form.gender ? { gender: form.gender } : {}),
    ...(form.modality ? { modality: form.modality } : {}),
    ...(form.study_name ? { study_name: form.study_name } : {}),
    history: form.history ?? '',
    organs: form.organs ?? [],
  };
}

const GENDERS = [
  { value: '', label: 'Select…' },
  { value: 'M', label: 'Male' },
  { value: 'F', label: 'Female' },
  { value: 'Other', label: 'Other' },
];
const MODALITIES = [{ value: '', label: 'Select…' }, ...QC_MODALITIES.map((m) => ({ value: m, label: m }))];

const label = 'mb-1 block text-xs font-medium text-gray-600 dark:text-gray-300';

// The two choices of the form: which field each sets and what it offers.
const CHOICES = [
  { key: 'gender', id: 'qc-gender', text: 'Gender', options: GENDERS },
  { key: 'modality', id: 'qc-modality', text: 'Modality', options: MODALITIES },
] as const;

function Field({ id, text, wide = false, children }: { id: string; text: string; wide?: boolean; children: ReactNode }) {
  return (
    <div className={wide ? 'col-span-2' : undefined}>
      <label className={label} htmlFor={id}>
        {text}
      </label>
      {children}
    </div>
  );
}

export function QcPatientInfoForm({ value, onChange, disabled }: { value: QcPatientForm; onChange: (next: QcPatientForm) => void; disabled: boolean }) {
  const [ageLeft, setAgeLeft] = useState(false);
  const set = (patch: Partial<QcPatientForm>) => onChange({ ...value, ...patch });
  const ageOut = value.age !== undefined && (value.age < 0 || value.age > 150);
  return (
    <div className="grid grid-cols-2 gap-2" data-testid="qc-patient-form">
      <Field id="qc-age" text="Age">
        <Input
          id="qc-age"
          type="number"
          min={0}
          max={150}
          placeholder="58"
          disabled={disabled}
          value={value.age === undefined ? '' : String(value.age)}
          onChange={(e) => set({ age: e.target.value === '' ? undefined : Number(e.target.value) })}
          onBlur={() => setAgeLeft(true)}
        />
        {ageLeft && ageOut && <p className="mt-1 text-xs text-red-600">Must be 0–150</p>}
      </Field>
      {CHOICES.map(({ key, id, text, options }) => (
        <Field key={key} id={id} text={text}>
          <Select id={id} options={options} disabled={disabled} value={value[key] ?? ''} onChange={(e) => set({ [key]: e.target.value || undefined } as Partial<QcPatientInfo>)} />
        </Field>
      ))}
      <Field id="qc-study" text="Study">
        <Input id="qc-study" placeholder="CT Chest Plain" disabled={disabled} value={value.study_name ?? ''} onChange={(e) => set({ study_name: e.target.value || undefined })} />
      </Field>
      <Field id="qc-history" text="Clinical history" wide>
        <textarea
          id="qc-history"
          rows={2}
          placeholder="58-year-old male with chronic cough"
          disabled={disabled}
          className="w-full resize-none rounded-md border border-gray-200 bg-white px-3 py-2 text-sm placeholder:text-gray-500 focus:outline-none focus:ring-2 focus:ring-primary-500 disabled:opacity-50 dark:border-gray-700 dark:bg-gray-800/50"
          value={value.history ?? ''}
          onChange={(e) => set({ history: e.target.value })}
        />
      </Field>
    </div>
  );
}
