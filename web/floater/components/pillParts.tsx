// Small pieces shared by the floater's pills.
import { useEffect, useRef, useState } from 'react';
import { Check, Copy, X } from 'lucide-react';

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

/** The stage of a report being written, as the control pill shows it in place of its buttons. */
export function PillStageStatus({ label }: { label: string }) {
  return (
    <span className="quor-pill-status">
      <ThinkDots />
      <span className="quor-pill-shimmer">{label}</span>
    </span>
  );
}

/** "Copy", then "Copied" for 1800 ms after a click, or "Copy failed" when the clipboard refused it. */
export function CopyButton({ onCopy, disabled = false }: { onCopy: () => Promise<boolean> | boolean | void; disabled?: boolean }) {
  const [shown, setShown] = useState<'idle' | 'copied' | 'failed'>('idle');
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  const show = (state: 'copied' | 'failed') => {
    setShown(state);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setShown('idle'), COPIED_MS);
  };
  return (
    <button
      type="button"
      className={`quor-pbtn${shown === 'copied' ? ' copied' : shown === 'failed' ? ' copy-failed' : ''}`}
      disabled={disabled}
      role={shown === 'failed' ? 'alert' : undefined}
      onClick={(e) => {
        e.stopPropagation();
        // "Copied" only once the clipboard really holds this report.
        void Promise.resolve(onCopy()).then(
          (ok) => show(ok === false ? 'failed' : 'copied'),
          () => show('failed'),
        );
      }}
    >
      {shown === 'copied' ? <Check size={15} /> : shown === 'failed' ? <X size={15} /> : <Copy size={15} />}
      {shown === 'copied' ? 'Copied' : shown === 'failed' ? 'Copy failed' : 'Copy'}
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
