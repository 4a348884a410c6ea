// The header both interrupt cards open with: the icon in its tinted square, the question and a
// line on what it asks. The styles share the layout; each card's class names keep its own tint.
import type { ReactNode } from 'react';

export interface InterruptHeaderProps {
  /** The class-name stem: `${kind}-header`, `${kind}-icon-wrap`. */
  kind: 'interrupt' | 'template-selection';
  icon: ReactNode;
  title: string;
  subtitle: string;
  subtitleClassName?: string;
}

export function InterruptHeader(p: InterruptHeaderProps) {
  return (
    <div className={`${p.kind}-header`}>
      <span className={`${p.kind}-icon-wrap`}>{p.icon}</span>
      <div>
        <h2>{p.title}</h2>
        <p className={p.subtitleClassName}>{p.subtitle}</p>
      </div>
    </div>
  );
}
