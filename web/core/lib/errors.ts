/** A failure's own message, else the caller's text (an Error without a message has none). */
export const errorText = (err: unknown, fallback = 'Unknown error'): string =>
  err instanceof Error && err.message ? err.message : fallback;
