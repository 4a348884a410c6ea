// Small pieces shared by the floater's pills.
import { useEffect, useRef, useState } from 'react';
import { Check, Copy } from 'lucide-react';

export const COPIED_MS = 1800;

export function ThinkDots() {
  return (
    <span className="quor-think-dots" aria-hidden="true">
      <span />
      <span />
      <span />
    </span>
  );
}

/** "Copy", then "Copied" for 1800 ms after a click. */
export function CopyButton({ onCopy, disabled = false }: { onCopy: () => void; disabled?: boolean }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  return (
    <button
      type="button"
      className={`quor-pbtn${copied ? ' copied' : ''}`}
      disabled={disabled}
      onClick={(e) => {
        e.stopPropagation();
        onCopy();
        setCopied(true);
        if (timer.current) clearTimeout(timer.current);
        timer.current = setTimeout(() => setCopied(false), COPIED_MS);
      }}
    >
      {copied ? <Check size={15} /> : <Copy size={15} />}
      {copied ? 'Copied' : 'Copy'}
    </button>
  );
}

export function FlatBars({ count, className, barClassName }: { count: number; className: string; barClassName: string }) {
  return (
    <div className={className}>
      {Array.from({ length: count }, (_, i) => (
        <div key={i} className={barClassName} style={{ height: '3px' }} />
      ))}
    </div>
  );
}
