// The sandbox's sample case, the report it builds from it and the rules of its taps,
// teleprompter and tour.
import type { ReportPrefs } from '../../../core/auth';

export interface Observation {
  anat: string;
  desc: string;
}

export interface SampleCase {
  patient: string;
  study: string;
  template: { name: string; sub: string };
  dictation: string;
  observations: Observation[];
  impression: Record<ReportPrefs['impression'], string>;
  advice: string;
  addedFinding: { desc: string };
}

export const CHEST_CASE: SampleCase = {
  patient: '52-year-old male',
  study: 'CT CHEST',
  template: { name: 'Chest CT', sub: 'non-contrast' },
  dictation:
    '52-year-old male, CT chest. Small calcified granuloma in the right upper lobe. No mediastinal lymphadenopathy. No pleural effusion.',
  observations: [
    { anat: 'Lungs', desc: 'Small calcified granuloma in the right upper lobe. No focal consolidation or suspicious nodule.' },
    { anat: 'Mediastinum', desc: 'No mediastinal or hilar lymphadenopathy. Heart size normal.' },
    { anat: 'Pleura', desc: 'No pleural effusion or pneumothorax.' },
  ],
  impression: {
    concise: 'Benign calcified granuloma, RUL. No active disease.',
    standard:
      'Small calcified granuloma in the right upper lobe, benign in appearance. No evidence of active pulmonary disease or lymphadenopathy.',
    descriptive:
      'Small calcified granuloma in the right upper lobe with no associated soft-tissue component, consistent with prior granulomatous exposure and benign in appearance. No focal consolidation, suspicious nodule, mediastinal or hilar lymphadenopathy, or pleural effusion to suggest active or neoplastic disease.',
  },
  advice: 'No follow-up imaging required for the calcified granuloma.',
  addedFinding: { desc: 'No aggressive osseous lesion. Degenerative change of the thoracic spine.' },
};

// Looked up by the specialty text, as the template extras are; every offered specialty falls back.
const CASES: Record<string, SampleCase> = { Chest: CHEST_CASE };
export const sampleCaseFor = (spec: string): SampleCase => CASES[spec] ?? CHEST_CASE;

export interface SandboxTemplate {
  id: string;
  name: string;
  sub: string;
}

export const SANDBOX_TEMPLATES: SandboxTemplate[] = [
  { id: 'ct_chest_c', name: 'Chest CT', sub: 'with contrast' },
  { id: 'ct_chest_nc', name: 'Chest CT', sub: 'non-contrast' },
  { id: 'ct_abdo', name: 'Abdomen / Pelvis CT', sub: 'with contrast' },
  { id: 'ct_head', name: 'CT Head', sub: 'non-contrast' },
  { id: 'mri_brain', name: 'MRI Brain', sub: 'no contrast' },
  { id: 'xr_chest', name: 'Chest X-ray', sub: 'PA / lateral' },
];

export const NORMAL_STATEMENTS: Record<ReportPrefs['normals'], string> = {
  brief: 'Otherwise unremarkable.',
  standard: 'No additional acute abnormality.',
  exhaustive: 'No focal consolidation, suspicious nodule, lymphadenopathy, effusion, or osseous lesion is identified.',
};

export interface SandboxReport {
  templateId: string | null;
  template: { name: string; sub: string };
  suggestion: { lineIndex: number; label: string; text: string } | null;
  history: string;
  protocol: string;
  findings: Observation[];
  impression: string;
  advice: string;
}

export function buildSandboxReport(c: SampleCase, impression: ReportPrefs['impression'] | undefined): SandboxReport {
  return {
    templateId: null,
    template: c.template,
    suggestion: { lineIndex: 1, label: 'Obvious findings', text: c.addedFinding.desc },
    history: `${c.patient}. ${c.study}.`,
    protocol: `${c.template.name} · ${c.template.sub}. Standard reformats.`,
    findings: c.observations.map((o) => ({ ...o })),
    impression: c.impression[impression ?? 'standard'],
    advice: c.advice,
  };
}

/** The report as "Make it mine" rewrites it for the chosen style. */
export function styledSandboxReport(report: SandboxReport, c: SampleCase, prefs: ReportPrefs): SandboxReport {
  return {
    ...report,
    suggestion: null,
    findings: [...c.observations.map((o) => ({ ...o })), { anat: 'Negatives', desc: NORMAL_STATEMENTS[prefs.normals] }],
    impression: c.impression[prefs.impression],
    advice: prefs.advice === 'omit' ? '' : c.advice,
  };
}

export function simulatedReportTime(d: number, m: number): number {
  const a = Math.max(60, (m || 15) * 60);
  const t = Math.min(110, Math.max(40, Math.round(d === 0 ? 50 : d)));
  const s = Math.min(t, Math.round(a * 0.55));
  return Math.max(20, Math.min(s, a - 10));
}

const normalizeWord = (w: string): string => w.toLowerCase().replace(/[^a-z0-9]/g, '');

function withinOneEdit(a: string, b: string): boolean {
  if (Math.abs(a.length - b.length) > 1) return false;
  // Levenshtein distance, stopped as soon as it passes 1.
  let prev = Array.from({ length: b.length + 1 }, (_, j) => j);
  for (let i = 1; i <= a.length; i++) {
    const cur = [i];
    for (let j = 1; j <= b.length; j++) {
      cur[j] = Math.min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] === b[j - 1] ? 0 : 1));
    }
    prev = cur;
  }
  return prev[b.length] <= 1;
}

function wordsMatch(e: string, w: string): boolean {
  if (e === w) return true;
  if (w.length >= 3 && (e.startsWith(w) || w.startsWith(e))) return true;
  return e.length >= 3 && withinOneEdit(e, w);
}

/** How many of the expected words the heard text has read through. */
export function readAlongPosition(expected: string[], heard: string): number {
  const exp = expected.map(normalizeWord);
  const spoken = heard.split(/\s+/).map(normalizeWord).filter((w) => w !== '');
  let p = 0;
  for (const w of spoken) {
    if (p >= exp.length) break;
    for (let i = p; i < Math.min(p + 4, exp.length); i++) {
      if (exp[i] === '') continue;
      if (wordsMatch(exp[i], w)) {
        p = i + 1;
        break;
      }
    }
  }
  return p;
}

export const DOUBLE_TAP_MS = 400;
export const SINGLE_TAP_MS = 420;

/**
 * Alt taps: two within 400 ms are a double tap; a tap with no second one is a single tap once
 * 420 ms have passed. Times come from the caller; the timer is the platform's.
 */
export function createTapRecognizer(handlers: { onDouble(): void; onSingle(): void }, now: () => number = () => performance.now()) {
  let last: number | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const cancel = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  return {
    tap() {
      const t = now();
      if (last !== null && t - last < DOUBLE_TAP_MS) {
        last = null;
        cancel();
        handlers.onDouble();
        return;
      }
      last = t;
      cancel();
      timer = setTimeout(() => {
        timer = null;
        handlers.onSingle();
      }, SINGLE_TAP_MS);
    },
    dispose: cancel,
  };
}

export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

export const POPOVER_WIDTH = 320;

export interface PopoverPlacement {
  left: number;
  top: number;
  above: boolean;
  /** Offset of the arrow from the popover's left edge (below/above) or top edge (left). */
  arrow: number;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** Where the tour's popover stands for a ring (the target grown by 7 px on every side). */
export function placePopover(ring: Rect, viewport: { width: number; height: number }, place: 'below' | 'left'): PopoverPlacement {
  if (place === 'left') {
    let left = ring.left - 14 - POPOVER_WIDTH;
    if (left < 16) left = ring.left + ring.width + 14;
    left = clamp(left, 16, viewport.width - 336);
    const mid = ring.top + ring.height / 2;
    const top = clamp(mid - 168 / 2, 16, viewport.height - 184);
    return { left, top, above: false, arrow: clamp(mid - top, 18, 150) };
  }
  const bottom = ring.top + ring.height;
  const below = bottom + 14 + 150 < viewport.height;
  const centre = ring.left + ring.width / 2;
  const left = clamp(centre - POPOVER_WIDTH / 2, 16, viewport.width - 336);
  return { left, top: below ? bottom + 14 : ring.top - 14, above: !below, arrow: clamp(centre - left, 20, 300) };
}
