// The journey's stored state and the rules its screens compute with.
import type { OnboardingProfile, ReportPrefs } from '../../core/auth';

export const JOURNEY_STORAGE_KEY = 'quor_journey_v1';

export const SCREENS = ['id', 'challenge', 'sandbox', 'payoff', 'claim', 'templates', 'launch'] as const;
export type Screen = (typeof SCREENS)[number];

export type Region = 'EU' | 'US' | 'IN';
export const REGIONS: Region[] = ['EU', 'US', 'IN'];

export interface JourneyContext {
  name: string;
  spec: string;
  maxRange: string | null;
  minutes: number;
  region: string;
  prefs: ReportPrefs;
  theme: 'dark';
  palette: 'aurora';
  sandboxDone: boolean;
  reportTime?: number;
}

export interface JourneyState {
  ctx: JourneyContext;
  screen: Screen;
}

export const defaultPrefs = (): ReportPrefs => ({ impression: 'standard', normals: 'standard', advice: 'include' });

export const defaultContext = (): JourneyContext => ({
  name: '',
  spec: '',
  maxRange: null,
  minutes: 15,
  region: 'EU',
  prefs: defaultPrefs(),
  theme: 'dark',
  palette: 'aurora',
  sandboxDone: false,
});

const isScreen = (v: unknown): v is Screen => typeof v === 'string' && (SCREENS as readonly string[]).includes(v);
const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);

const PREF_VALUES: { [K in keyof ReportPrefs]: readonly ReportPrefs[K][] } = {
  impression: ['concise', 'standard', 'descriptive'],
  normals: ['brief', 'standard', 'exhaustive'],
  advice: ['include', 'omit'],
};

const oneOf = <T,>(values: readonly T[], v: unknown): v is T => values.includes(v as T);

function readPrefs(v: unknown): ReportPrefs {
  const stored = isObject(v) ? v : {};
  const out = defaultPrefs();
  if (oneOf(PREF_VALUES.impression, stored.impression)) out.impression = stored.impression;
  if (oneOf(PREF_VALUES.normals, stored.normals)) out.normals = stored.normals;
  if (oneOf(PREF_VALUES.advice, stored.advice)) out.advice = stored.advice;
  return out;
}

/** Each stored field of the right type and range, else its default: a wrongly typed one never reaches a screen. */
function readContext(stored: Record<string, unknown>): JourneyContext {
  const ctx = defaultContext();
  if (typeof stored.name === 'string') ctx.name = stored.name;
  if (typeof stored.spec === 'string') ctx.spec = stored.spec;
  if (stored.maxRange === null || typeof stored.maxRange === 'string') ctx.maxRange = stored.maxRange;
  if (Number.isInteger(stored.minutes) && (stored.minutes as number) >= 1 && (stored.minutes as number) <= 20) ctx.minutes = stored.minutes as number;
  if (oneOf(REGIONS, stored.region)) ctx.region = stored.region;
  if ('prefs' in stored) ctx.prefs = readPrefs(stored.prefs);
  if (typeof stored.sandboxDone === 'boolean') ctx.sandboxDone = stored.sandboxDone;
  if (typeof stored.reportTime === 'number' && Number.isFinite(stored.reportTime) && stored.reportTime > 0) ctx.reportTime = stored.reportTime;
  return ctx;
}

/** The stored text read back: the defaults overlaid with what was stored; unreadable text reads as nothing stored. */
export function parseJourneyState(text: string | null): JourneyState {
  let stored: unknown = {};
  try {
    stored = text === null ? {} : JSON.parse(text);
  } catch {
    return { ctx: defaultContext(), screen: 'id' };
  }
  const s = isObject(stored) ? stored : {};
  return { ctx: readContext(isObject(s.ctx) ? s.ctx : {}), screen: isScreen(s.screen) ? s.screen : 'id' };
}

export function loadJourneyState(storage: Pick<Storage, 'getItem'> = localStorage): JourneyState {
  let text: string | null = null;
  try {
    text = storage.getItem(JOURNEY_STORAGE_KEY);
  } catch {
    // Storage unavailable: start from the defaults.
  }
  return parseJourneyState(text);
}

export function saveJourneyState(state: JourneyState, storage: Pick<Storage, 'setItem'> = localStorage): void {
  try {
    storage.setItem(JOURNEY_STORAGE_KEY, JSON.stringify(state));
  } catch {
    // Not kept; the journey goes on.
  }
}

export function clearJourneyState(storage: Pick<Storage, 'removeItem'> = localStorage): void {
  try {
    storage.removeItem(JOURNEY_STORAGE_KEY);
  } catch {
    // Nothing kept to remove.
  }
}

export const nextScreen = (screen: Screen): Screen => SCREENS[Math.min(SCREENS.indexOf(screen) + 1, SCREENS.length - 1)];

export interface Act {
  numeral: string;
  name: string;
  screens: Screen[];
}

export const ACTS: Act[] = [
  { numeral: 'I', name: 'Identity', screens: ['id'] },
  { numeral: 'II', name: 'Challenge', screens: ['challenge'] },
  { numeral: 'III', name: 'Sandbox', screens: ['sandbox'] },
  { numeral: 'IV', name: 'Payoff', screens: ['payoff', 'claim'] },
  { numeral: 'V', name: 'Templates', screens: ['templates'] },
  { numeral: 'VI', name: 'Launch', screens: ['launch'] },
];

/** Act number, 1 to 6. */
export const actOf = (screen: Screen): number => ACTS.findIndex((a) => a.screens.includes(screen)) + 1;

export interface DailyCaseRange {
  id: string;
  label: string;
  pct: number;
  tag: string;
}

export const DAILY_CASE_RANGES: DailyCaseRange[] = [
  { id: '0-10', label: '0–10', pct: 41, tag: 'Quality over quantity — we respect that.' },
  { id: '10-20', label: '10–20', pct: 63, tag: "A full, honest day's reading." },
  { id: '20-30', label: '20–30', pct: 78, tag: "You're carrying more than most." },
  { id: '30-40', label: '30–40', pct: 90, tag: "We're dealing with a heavy hitter." },
  { id: '40-50', label: '40–50', pct: 96, tag: 'Few people on earth read at that pace.' },
  { id: '50+', label: '50+', pct: 99, tag: 'Frankly, a little terrifying. Top of the field.' },
];

export const SPECIALTIES = [
  'General radiology',
  'Diagnostic radiology',
  'Interventional radiology',
  'Nuclear medicine',
  'Radiation oncology',
];

/**
 * The name without a leading title: "Dr" in any case followed by a full stop, white space or both.
 * Leading white space goes too, so that typing "Dr. " key by key leaves no space before the name.
 */
export const stripTitle = (text: string): string => text.replace(/^\s*(?:dr(?:\.\s*|\s+))?/i, '');

export const firstWord = (name: string): string => name.trim().split(/\s+/)[0] ?? '';

/** "Dr. " + the name's first word, or "Doctor" without a name. */
export const doctorFirst = (name: string): string => firstWord(name) || 'Doctor';

export const minutesText = (minutes: number): string => (minutes >= 20 ? '20+' : String(minutes));

export function minutesReaction(minutes: number): string {
  if (minutes <= 7) return "Fast hands. Most rads can't touch that.";
  if (minutes <= 12) return "Quick. That's a genuinely strong pace.";
  if (minutes <= 16) return 'Right in the pocket — the honest average.';
  if (minutes <= 19) return "Thorough. You clearly don't cut corners.";
  return "Careful and complete. Nobody's rushing you.";
}

/** The report time the screens fall back to when the sandbox stored none. */
export const DEFAULT_REPORT_TIME = 102;

export const reportTimeOf = (ctx: JourneyContext): number =>
  typeof ctx.reportTime === 'number' && Number.isFinite(ctx.reportTime) && ctx.reportTime > 0 ? ctx.reportTime : DEFAULT_REPORT_TIME;

export function formatMinutesSeconds(s: number): string {
  return `${Math.floor(s / 60)}m ${String(Math.floor(s % 60)).padStart(2, '0')}s`;
}

export function speedMultiplier(minutes: number, seconds: number): number {
  const a = Math.max(60, (minutes || 15) * 60);
  return Math.min(12, Math.max(1.5, Math.round((a / Math.max(1, seconds)) * 10) / 10));
}

/** One decimal, a trailing ".0" dropped. */
export const multiplierText = (m: number): string => m.toFixed(1).replace(/\.0$/, '');

export const isValidEmail = (email: string): boolean => /\S+@\S+\.\S+/.test(email.trim());

export const isValidPassword = (password: string): boolean => password.length >= 6;

export function onboardingProfile(ctx: JourneyContext): OnboardingProfile {
  return {
    ...(ctx.maxRange ? { max_cases_per_day: ctx.maxRange } : {}),
    avg_minutes_per_report: ctx.minutes,
    report_prefs: { impression: ctx.prefs.impression, normals: ctx.prefs.normals, advice: ctx.prefs.advice },
  };
}

export function formatFileSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1048576) return `${Math.round(bytes / 1024)} KB`;
  return `${(bytes / 1048576).toFixed(1)} MB`;
}

/** The list with the new files added, leaving out any whose name and size are already in it. */
export function addFiles<F extends { name: string; size: number }>(list: F[], incoming: F[]): F[] {
  const out = [...list];
  for (const f of incoming) if (!out.some((g) => g.name === f.name && g.size === f.size)) out.push(f);
  return out;
}
