// The square icon button of every control row in the QC floater's modes.
import type { ButtonHTMLAttributes } from 'react';

const LOOK = 'qc-icon-button inline-flex h-7 w-7 items-center justify-center rounded-md hover:bg-gray-500/20 disabled:opacity-40';

/** `className` adds to the shared look. */
export function QcIconButton({ className, ...rest }: ButtonHTMLAttributes<HTMLButtonElement>) {
  return <button type="button" className={className ? `${LOOK} ${className}` : LOOK} {...rest} />;
}
