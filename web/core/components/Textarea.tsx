import { forwardRef, type TextareaHTMLAttributes } from 'react';
import { mergeClassNames } from '../lib/mergeClassNames';
import { inputClasses } from './Input';

// The multi-line twin of Input: same border, focus ring and disabled look.
export const Textarea = forwardRef<HTMLTextAreaElement, TextareaHTMLAttributes<HTMLTextAreaElement>>(({ className, ...props }, ref) => (
  <textarea ref={ref} className={mergeClassNames(inputClasses, 'h-auto min-h-[80px]', className)} {...props} />
));
Textarea.displayName = 'Textarea';
