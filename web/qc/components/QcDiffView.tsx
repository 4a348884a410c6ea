// The word diff of two texts: kept words plain, inserted on green, removed on red struck through.
import { useMemo } from 'react';
import { wordDiff } from '../rules/wordDiff';

export function QcDiffView({ before, after }: { before: string | null; after: string }) {
  // Recomputed only when one of the two texts changes.
  const runs = useMemo(() => wordDiff(before ?? '', after), [before, after]);
  return (
    <div className="whitespace-pre-wrap break-words font-mono text-sm leading-relaxed" data-testid="qc-diff">
      {runs.map((r, i) =>
        r.kind === 'eq' ? (
          <span key={i}>{r.text}</span>
        ) : r.kind === 'ins' ? (
          <ins key={i} className="bg-green-100 text-green-900 no-underline dark:bg-green-900/40 dark:text-green-100" data-diff="ins">
            {r.text}
          </ins>
        ) : (
          <del key={i} className="bg-red-100 text-red-900 line-through dark:bg-red-900/40 dark:text-red-100" data-diff="del">
            {r.text}
          </del>
        ),
      )}
    </div>
  );
}
