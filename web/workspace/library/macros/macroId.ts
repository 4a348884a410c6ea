/** The macro id of the route: digits only ("12abc" is no id), else null. */
export function parseMacroId(raw: string | undefined): number | null {
  if (!raw || !/^[0-9]{1,15}$/.test(raw)) return null;
  return Number(raw);
}

/** "n study" or "n studies". */
export const studyCount = (n: number) => `${n} ${n === 1 ? 'study' : 'studies'}`;

export const wordCount = (text: string) => (text.trim() === '' ? 0 : text.trim().split(/\s+/).length);
