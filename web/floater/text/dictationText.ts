// Text rules of dictation in the floater: word highlighting of the live transcript, and where
// and with which spacing a new piece of final text goes.
import { escapeText } from './reportLines';

const FILLER_WORDS = new Set(['uh', 'uhh', 'um', 'umm', 'so', 'hmm', 'er', 'erm', 'ah', 'mhm']);

const NUMBER_WORDS = new Set([
  'one', 'two', 'three', 'four', 'five', 'six', 'seven', 'eight', 'nine', 'ten',
  'eleven', 'twelve', 'thirteen', 'fourteen', 'fifteen', 'sixteen', 'seventeen', 'eighteen', 'nineteen', 'twenty',
  'thirty', 'forty', 'fifty', 'sixty', 'seventy', 'eighty', 'ninety', 'hundred', 'thousand', 'point',
  'fifty-eight', 'pack-years', 'lung-rads',
  'millimeters', 'millimeter', 'millimetres', 'centimeters', 'centimetre', 'mm', 'cm',
]);

/** The transcript as markup: numbers and measures, and filler words, in their own spans. */
export function highlightDictationTokens(text: string): string {
  return text
    .split(/(\s+)/)
    .map((part) => {
      if (part === '' || /^\s+$/.test(part)) return part;
      const escaped = escapeText(part);
      const key = part.toLowerCase().replace(/[^a-z0-9-]/g, '');
      if (/\d/.test(part) || NUMBER_WORDS.has(key)) return `<span class="quor-tok-num">${escaped}</span>`;
      if (FILLER_WORDS.has(key)) return `<span class="quor-tok-filler">${escaped}</span>`;
      return escaped;
    })
    .join('');
}

const endsInSpace = (s: string) => /\s$/.test(s);
const startsWithSpace = (s: string) => /^\s/.test(s);

/** `text`, then one space unless it is empty or already ends in white space, then `addition`. */
export function appendWithSpace(text: string, addition: string): string {
  return text !== '' && !endsInSpace(text) ? `${text} ${addition}` : `${text}${addition}`;
}

export interface Inserted {
  text: string;
  /** Offset just after the inserted part. */
  caret: number;
}

/**
 * New dictation into the transcript at the caret. Dictation that follows a generated report is
 * joined to it with "; " so the instruction reads apart from the text the report came from.
 */
export function insertIntoTranscript(transcript: string, caret: number, part: string, reportSourceText = ''): Inserted {
  const at = Math.max(0, Math.min(caret, transcript.length));
  const before = transcript.slice(0, at);
  const after = transcript.slice(at);
  let sep = '';
  if (reportSourceText !== '' && at >= reportSourceText.length && before !== '' && !before.endsWith('; ')) sep = '; ';
  else if (before !== '' && !endsInSpace(before)) sep = ' ';
  const tail = after !== '' && !startsWithSpace(after) ? ' ' : '';
  return { text: `${before}${sep}${part}${tail}${after}`, caret: before.length + sep.length + part.length };
}

/** New dictation into the report text at the report caret, one space on each side where needed. */
export function insertIntoReport(reportText: string, caret: number, part: string): Inserted {
  const at = Math.max(0, Math.min(caret, reportText.length));
  const before = reportText.slice(0, at);
  const after = reportText.slice(at);
  const lead = before !== '' && !endsInSpace(before) ? ' ' : '';
  const tail = after !== '' && !startsWithSpace(after) ? ' ' : '';
  return { text: `${before}${lead}${part}${tail}${after}`, caret: before.length + lead.length + part.length };
}

/** The transcript keeps a record of what was dictated into the report, one piece after "; ". */
export function appendReportDictation(transcript: string, part: string): string {
  return transcript === '' ? part : `${transcript}; ${part}`;
}

/**
 * The part of the dictation hook's transcript that is new since it was last seen, trimmed, or
 * null when there is none. When the text did not simply grow (a recovery or a reset rewrote it),
 * the new part is what follows the common prefix (from the start of the word where they part),
 * not a cut at the old length.
 */
export function newFinalPart(hookTranscript: string, lastSeen: string): string | null {
  if (hookTranscript === '' || hookTranscript === lastSeen) return null;
  let common = 0;
  const max = Math.min(hookTranscript.length, lastSeen.length);
  while (common < max && hookTranscript[common] === lastSeen[common]) common++;
  // Diverged inside a word: take the whole rewritten word, not its tail.
  if (common < lastSeen.length) while (common > 0 && !/\s/.test(hookTranscript[common - 1])) common--;
  const part = hookTranscript.slice(common).trim();
  return part === '' ? null : part;
}
