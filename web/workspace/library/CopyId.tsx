// "ID: n" that copies the id and shows a check mark for a second.
import { useEffect, useState } from 'react';
import { Check, Copy } from 'lucide-react';

export function CopyId({ id, label = true, title = 'Click to copy ID' }: { id: number; label?: boolean; title?: string }) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(false), 1000);
    return () => clearTimeout(t);
  }, [copied]);
  return (
    <button
      type="button"
      title={title}
      className="inline-flex items-center gap-1 font-mono text-xs text-gray-500 hover:text-gray-800 dark:hover:text-gray-200"
      onClick={async (e) => {
        e.stopPropagation();
        try {
          await navigator.clipboard.writeText(String(id));
          setCopied(true);
        } catch (err) {
          console.error('Failed to copy ID:', err);
        }
      }}
    >
      {label && `ID: ${id}`}
      {copied ? <Check className="h-3 w-3 text-emerald-500" /> : <Copy className="h-3 w-3" />}
    </button>
  );
}
