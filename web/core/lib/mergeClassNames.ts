import { clsx, type ClassValue } from 'clsx';
import { twMerge } from 'tailwind-merge';

/** Joins class values and lets a later Tailwind utility replace an earlier one for the same property. */
export function mergeClassNames(...values: ClassValue[]): string {
  return twMerge(clsx(values));
}
