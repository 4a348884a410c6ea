import { forwardRef, type InputHTMLAttributes } from 'react';
import { mergeClassNames } from '../lib/mergeClassNames';

export const inputClasses =
  'flex h-10 w-full rounded-md border border-gray-200 bg-white px-3 py-2 text-sm placeholder:text-gray-500 focus:outline-none focus:ring-2 focus:ring-primary-500 disabled:cursor-not-allowed disabled:opacity-50 dark:border-gray-700 dark:bg-gray-800/50';

export const Input = forwardRef<HTMLInputElement, InputHTMLAttributes<HTMLInputElement>>(({ className, ...props }, ref) => (
  <input ref={ref} className={mergeClassNames(inputClasses, className)} {...props} />
));
Input.displayName = 'Input';
