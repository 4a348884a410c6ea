// The floater's copy action: the formatted report goes to the clipboard as HTML and plain text,
// and the copy is counted (analytics event, and the manual edit against the generated text).
import { analyticsService, type AnalyticsService } from '../../core/analytics';
import { config } from '../../core/config';
import { formatReportForClipboard } from './formatReportForClipboard';

export interface CopyState {
  /** The report text as shown and edited. */
  reportText: string;
  /** The current report's id; null or 0 while the back-end has given none. */
  reportId: number | null | undefined;
  /** The current report's study name (its template's `mod_study_name`), when known. */
  studyName: string | null | undefined;
  /** The normalised final text of the last generation or full regeneration. */
  baselineText: string;
  editCount: number;
  regenerationCount: number;
  /** The signed-in user's id. */
  userId: string | null | undefined;
}

type ClipboardLike = Pick<Clipboard, 'writeText'> & Partial<Pick<Clipboard, 'write'>>;
type ClipboardItemCtor = new (items: Record<string, Blob>) => ClipboardItem;

export interface CopyDeps {
  clipboard?: ClipboardLike;
  /** The clipboard item type; undefined where the platform lacks it. */
  ClipboardItem?: ClipboardItemCtor;
  analytics?: Pick<AnalyticsService, 'reportCopied'>;
  fetch?: typeof fetch;
  collectorUrl?: string;
  uuid?: () => string;
  log?: (...args: unknown[]) => void;
}

/**
 * Share of the longer text that differs, comparing position by position: 0 for untouched text,
 * 1 when nothing lines up. 0 unless both texts are non-empty.
 */
export function editRatio(baseline: string, current: string): number {
  if (baseline === '' || current === '') return 0;
  const shorter = Math.min(baseline.length, current.length);
  const longer = Math.max(baseline.length, current.length);
  let same = 0;
  for (let i = 0; i < shorter; i++) if (baseline[i] === current[i]) same++;
  return 1 - same / longer;
}

/**
 * Writes both forms when the clipboard takes items, else the plain text; falls back once on
 * failure. Answers whether the clipboard holds the report now.
 */
export async function writeReportToClipboard(
  html: string,
  plain: string,
  deps: Pick<CopyDeps, 'clipboard' | 'ClipboardItem' | 'log'> = {},
): Promise<boolean> {
  const clipboard = 'clipboard' in deps ? deps.clipboard : globalThis.navigator?.clipboard;
  const Item = 'ClipboardItem' in deps ? deps.ClipboardItem : (globalThis as { ClipboardItem?: ClipboardItemCtor }).ClipboardItem;
  const log = deps.log ?? console.error;
  try {
    if (!clipboard) throw new Error('Clipboard unavailable');
    if (Item && typeof clipboard.write === 'function') {
      await clipboard.write([
        new Item({
          'text/html': new Blob([html], { type: 'text/html' }),
          'text/plain': new Blob([plain], { type: 'text/plain' }),
        }),
      ]);
    } else {
      await clipboard.writeText(plain);
    }
    return true;
  } catch (err) {
    log('Copy failed:', err);
    try {
      if (!clipboard) return false;
      await clipboard.writeText(plain);
      return true;
    } catch {
      return false;
    }
  }
}

/**
 * Copies the report. Returns the clipboard write (whether it worked) so a caller may wait for it;
 * the analytics and the edit event go out at once and never wait for the clipboard. Undefined for
 * an empty text.
 */
export function copyReport(state: CopyState, deps: CopyDeps = {}): Promise<boolean> | undefined {
  if (!state.reportText) return undefined;
  const { html, plain } = formatReportForClipboard(state.reportText);
  const written = writeReportToClipboard(html, plain, deps);

  if (state.reportId) {
    const ratio = editRatio(state.baselineText, state.reportText);
    (deps.analytics ?? analyticsService).reportCopied(
      state.reportId,
      state.editCount,
      state.regenerationCount,
      state.studyName ?? undefined,
      ratio,
    );
  }

  if (state.baselineText !== '' && state.editCount > 0) {
    const base = (deps.collectorUrl ?? config.collectorUrl).replace(/\/+$/, '');
    const send = deps.fetch ?? ((input: RequestInfo | URL, init?: RequestInit) => globalThis.fetch(input, init));
    const body = {
      report_id: state.reportId || null,
      user_id: state.userId ?? null,
      session_id: (deps.uuid ?? (() => crypto.randomUUID()))(),
      study_type: state.studyName || null,
      previous_text: state.baselineText,
      current_text: state.reportText,
      edit_source: 'manual',
    };
    try {
      send(`${base}/api/v1/events/edit`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(body),
      }).catch(() => {});
    } catch {
      // Fire and forget.
    }
  }

  return written;
}
