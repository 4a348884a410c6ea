// An edit made while a surgical run's marks are shown keeps them until the editor loses the
// focus; then they go, and the editor shows the report text with the edit.
import { useEffect, type RefObject } from 'react';
import type { Regeneration } from './regeneration';

export function useSettleEndsOnBlur(bodyRef: RefObject<HTMLElement | null>, regeneration: Pick<Regeneration, 'editorBlurred'>) {
  useEffect(() => {
    const body = bodyRef.current;
    if (!body) return;
    const onFocusOut = (e: FocusEvent) => {
      const editor = e.target instanceof Element ? e.target.closest('.styled-report-content') : null;
      if (!editor || (e.relatedTarget instanceof Node && editor.contains(e.relatedTarget))) return;
      regeneration.editorBlurred();
    };
    body.addEventListener('focusout', onFocusOut);
    return () => body.removeEventListener('focusout', onFocusOut);
  }, [bodyRef, regeneration]);
}
