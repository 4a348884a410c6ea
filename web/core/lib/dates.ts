// Date helpers for server times. The back-end sends some times without a zone; those are UTC.
import { format, formatDistanceToNow, isToday, isValid, isYesterday } from 'date-fns';

const HAS_ZONE = /(Z|[+-]\d{2}:\d{2})$/i;

export function parseServerDate(value: Date | string): Date {
  if (value instanceof Date) return value;
  const text = String(value).trim();
  return new Date(HAS_ZONE.test(text) ? text : `${text}Z`);
}

// The date library refuses an invalid date; a page must not fail to render over one.
const FALLBACK = 'Invalid date';

function readable(value: Date | string | null | undefined): Date | null {
  if (value === null || value === undefined || value === '') return null;
  const d = parseServerDate(value);
  return isValid(d) ? d : null;
}

export function formatDate(value: Date | string | null | undefined, pattern = 'MMM dd, yyyy'): string {
  const d = readable(value);
  return d ? format(d, pattern) : FALLBACK;
}

export function formatDateTime(value: Date | string | null | undefined): string {
  return formatDate(value, 'MMM dd, yyyy h:mm a');
}

export function formatRelativeDate(value: Date | string | null | undefined): string {
  if (value === null || value === undefined || value === '') return 'Unknown date';
  const d = readable(value);
  if (!d) return FALLBACK;
  if (isToday(d)) return `Today ${format(d, 'h:mm a')}`;
  if (isYesterday(d)) return `Yesterday ${format(d, 'h:mm a')}`;
  return formatDistanceToNow(d, { addSuffix: true });
}

export function formatDuration(seconds: number): string {
  const total = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${pad(Math.floor(total / 60))}:${pad(total % 60)}`;
}

export function truncateText(text: string, limit = 100): string {
  return text.length <= limit ? text : `${text.slice(0, limit)}...`;
}
