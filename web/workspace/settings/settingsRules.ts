// What the settings page offers and how it reads the stored profile.
import type { ReportPrefs, User } from '../../core/auth';

export type DetailLevel = User['reportDetailLevel'];

export const DETAIL_LEVELS: ReadonlyArray<{ value: DetailLevel; label: string; description: string }> = [
  {
    value: 'simple',
    label: 'Simple',
    description: 'Concise report with curated macro phrasing for your dictated findings. (Current behaviour.)',
  },
  {
    value: 'enhanced',
    label: 'Enhanced',
    description: 'Clinically reordered, interpreted findings plus a synthesizing impression — a fuller, senior-style read.',
  },
];

export interface StyleGroup<K extends keyof ReportPrefs = keyof ReportPrefs> {
  key: K;
  label: string;
  blurb: string;
  options: ReadonlyArray<{ value: ReportPrefs[K]; label: string; description: string }>;
}

export const WRITING_STYLE_GROUPS: ReadonlyArray<StyleGroup> = [
  {
    key: 'impression',
    label: 'Impression style',
    blurb: 'How the summary reads',
    options: [
      { value: 'concise', label: 'Concise', description: 'One tight sentence.' },
      { value: 'standard', label: 'Standard', description: 'Balanced clinical summary.' },
      { value: 'descriptive', label: 'Descriptive', description: 'Full, detailed synthesis.' },
    ],
  },
  {
    key: 'normals',
    label: 'Normal statements',
    blurb: 'How negatives read',
    options: [
      { value: 'brief', label: 'Brief', description: '"Otherwise unremarkable."' },
      { value: 'standard', label: 'Standard', description: 'A short negative statement.' },
      { value: 'exhaustive', label: 'Exhaustive', description: 'Every negative spelled out.' },
    ],
  },
  {
    key: 'advice',
    label: 'Recommendations',
    blurb: 'Follow-up guidance',
    options: [
      { value: 'include', label: 'Include', description: 'Add an Advice section.' },
      { value: 'omit', label: 'Omit', description: 'No follow-up line.' },
    ],
  },
];

export const DEFAULT_REPORT_PREFS: ReportPrefs = { impression: 'standard', normals: 'standard', advice: 'include' };

export const prefsWithDefaults = (prefs: Partial<ReportPrefs> | undefined): ReportPrefs => ({
  impression: prefs?.impression ?? DEFAULT_REPORT_PREFS.impression,
  normals: prefs?.normals ?? DEFAULT_REPORT_PREFS.normals,
  advice: prefs?.advice ?? DEFAULT_REPORT_PREFS.advice,
});

export const samePrefs = (a: ReportPrefs, b: ReportPrefs): boolean =>
  a.impression === b.impression && a.normals === b.normals && a.advice === b.advice;

/**
 * The region as the form shows it: where the user's data is kept, as stored. It cannot be
 * changed here (a change would cost the user their data); without one the form shows "US".
 */
export const shownRegion = (region: string | undefined): string => (region && region.trim() ? region : 'US');

const REGIONS = [
  { value: 'US', label: 'United States' },
  { value: 'EU', label: 'European Union' },
  { value: 'IN', label: 'India' },
];

/** The regions the select names; a stored region it does not know is listed under its own code. */
export const regionOptions = (region: string) => (REGIONS.some((r) => r.value === region) ? REGIONS : [...REGIONS, { value: region, label: region }]);

export interface ProfileForm {
  name: string;
  email: string;
  specialization: string;
  region: string;
}

export const formFromUser = (u: Pick<User, 'name' | 'email' | 'specialization' | 'region'>): ProfileForm => ({
  name: u.name,
  email: u.email,
  specialization: u.specialization,
  region: shownRegion(u.region),
});
