import { forwardRef, type HTMLAttributes } from 'react';
import { cva, type VariantProps } from 'class-variance-authority';
import { mergeClassNames } from '../lib/mergeClassNames';

export const badgeVariants = cva('inline-flex items-center rounded-full px-2.5 py-0.5 text-xs font-medium', {
  variants: {
    variant: {
      default: 'bg-primary-500 text-white',
      secondary: 'bg-gray-100 text-gray-600 dark:bg-gray-800 dark:text-gray-300',
      destructive: 'bg-red-500 text-white',
      outline: 'border border-gray-200 dark:border-gray-700',
      draft: 'bg-amber-100 text-amber-800 dark:bg-amber-900/40 dark:text-amber-300',
      finalized: 'bg-emerald-100 text-emerald-800 dark:bg-emerald-900/40 dark:text-emerald-300',
    },
  },
  defaultVariants: { variant: 'default' },
});

export interface BadgeProps extends HTMLAttributes<HTMLSpanElement>, VariantProps<typeof badgeVariants> {}

export const Badge = forwardRef<HTMLSpanElement, BadgeProps>(({ className, variant, ...props }, ref) => (
  <span ref={ref} className={mergeClassNames(badgeVariants({ variant }), className)} {...props} />
));
Badge.displayName = 'Badge';
