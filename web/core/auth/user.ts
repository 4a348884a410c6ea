// The signed-in user as every page holds it, and its conversion from the back-end's record.

export type ReportDetailLevel = 'simple' | 'enhanced';
export type Role = 'radiologist' | 'admin' | 'french' | 'qc_reviewer' | (string & {});

export interface ReportPrefs {
  impression: 'concise' | 'standard' | 'descriptive';
  normals: 'brief' | 'standard' | 'exhaustive';
  advice: 'include' | 'omit';
}

export interface User {
  id: string;
  name: string;
  email: string;
  specialization: string;
  region?: string;
  role: Role;
  reportDetailLevel: ReportDetailLevel;
  reportPrefs?: ReportPrefs;
  createdAt: string;
  updatedAt: string;
}

export interface BackendUser {
  firebase_uid?: string;
  name?: string;
  email?: string;
  specialization?: string;
  region?: string;
  role?: string;
  preferences?: {
    report_detail_level?: string | null;
    onboarding?: { report_prefs?: ReportPrefs; [answer: string]: unknown } | null;
    [key: string]: unknown;
  } | null;
  created_at?: string;
  last_login?: string;
}

export interface OnboardingProfile {
  max_cases_per_day?: string;
  avg_minutes_per_report?: number;
  report_prefs?: ReportPrefs;
}

export interface ProfileUpdate {
  name?: string;
  specialization?: string;
  region?: string;
  reportDetailLevel?: ReportDetailLevel;
  onboarding?: OnboardingProfile;
}

export interface SignupData {
  email: string;
  password: string;
  name: string;
  specialization: string;
  region: string;
}

export function normalizeReportDetailLevel(value: string | null | undefined): ReportDetailLevel {
  const v = typeof value === 'string' ? value.trim().toLowerCase() : '';
  return v === 'enhanced' || v === 'detailed' ? 'enhanced' : 'simple';
}

const PREF_VALUES = {
  impression: ['concise', 'standard', 'descriptive'],
  normals: ['brief', 'standard', 'exhaustive'],
  advice: ['include', 'omit'],
} as const;

/**
 * Stored preferences as the pages may use them: an object whose three answers are each one of
 * theirs. Anything else (a text, a list, an unknown answer) reads as none, so screens show
 * their defaults.
 */
export function readReportPrefs(value: unknown): ReportPrefs | undefined {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return undefined;
  const v = value as Record<string, unknown>;
  for (const [key, allowed] of Object.entries(PREF_VALUES)) {
    if (!(allowed as readonly unknown[]).includes(v[key])) return undefined;
  }
  return { impression: v.impression, normals: v.normals, advice: v.advice } as ReportPrefs;
}

export function convertBackendUserV2(record: BackendUser, now: () => Date = () => new Date()): User {
  const stamp = now().toISOString();
  const prefs = record.preferences && typeof record.preferences === 'object' ? record.preferences : undefined;
  const onboarding = prefs?.onboarding && typeof prefs.onboarding === 'object' ? prefs.onboarding : undefined;
  const reportPrefs = readReportPrefs(onboarding?.report_prefs);
  return {
    id: record.firebase_uid || '',
    name: record.name || '',
    email: record.email || '',
    specialization: record.specialization || '',
    ...(record.region !== undefined ? { region: record.region } : {}),
    role: record.role || 'radiologist',
    reportDetailLevel: normalizeReportDetailLevel(prefs?.report_detail_level),
    ...(reportPrefs ? { reportPrefs } : {}),
    createdAt: record.created_at || stamp,
    updatedAt: record.last_login || record.created_at || stamp,
  };
}

/** The role the pages go by: the user's, else "radiologist". */
export const roleOf = (user: User | null | undefined): Role => user?.role || 'radiologist';
