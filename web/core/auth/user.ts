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

export function convertBackendUserV2(record: BackendUser, now: () => Date = () => new Date()): User {
  const stamp = now().toISOString();
  const prefs = record.preferences ?? undefined;
  const reportPrefs = prefs?.onboarding?.report_prefs;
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
