/** Single-record answers come bare or wrapped under one key ({user}, {template}); read both. */
export function unwrapRecord<T>(answer: unknown, key: string): T {
  if (answer && typeof answer === 'object' && !Array.isArray(answer) && key in answer) {
    return (answer as Record<string, unknown>)[key] as T;
  }
  return answer as T;
}
