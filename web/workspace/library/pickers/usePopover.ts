// A picker's open list: closes on a mouse press outside its root.
import { useEffect, useRef, useState } from 'react';

export function usePopover(onOutside?: () => void) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const outside = useRef(onOutside);
  outside.current = onOutside;
  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (root.current && !root.current.contains(e.target as Node)) {
        setOpen(false);
        outside.current?.();
      }
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open]);
  return { open, setOpen, root };
}
