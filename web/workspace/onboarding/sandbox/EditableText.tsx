// A text the user edits in place: shown as given unless it has the focus; stored when the focus leaves.
import { useEffect, useRef } from 'react';

export function EditableText({ value, onCommit, className }: { value: string; onCommit(text: string): void; className?: string }) {
  const el = useRef<HTMLSpanElement>(null);
  useEffect(() => {
    const node = el.current;
    if (node && document.activeElement !== node && node.textContent !== value) node.textContent = value;
  }, [value]);
  return (
    <span
      ref={el}
      className={className}
      contentEditable
      suppressContentEditableWarning
      spellCheck={false}
      onBlur={(e) => onCommit(e.currentTarget.textContent ?? '')}
    />
  );
}
