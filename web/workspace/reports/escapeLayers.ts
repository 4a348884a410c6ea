// What Escape closes in the report editor: the layer opened last (picker, Regenerate box,
// sheet), one per press; with none open, the editor itself.
import { createContext, useContext, useEffect, useRef } from 'react';

export function createEscapeLayers() {
  const stack: Array<{ close: () => void }> = [];
  return {
    /** Adds a layer on top; the answer takes it away again. */
    push(close: () => void): () => void {
      const layer = { close };
      stack.push(layer);
      return () => {
        const at = stack.indexOf(layer);
        if (at >= 0) stack.splice(at, 1);
      };
    },
    /** Closes the innermost layer; answers false when none is open. */
    closeTop(): boolean {
      const top = stack.at(-1);
      if (!top) return false;
      top.close();
      return true;
    },
  };
}

export type EscapeLayers = ReturnType<typeof createEscapeLayers>;

export const EscapeLayersContext = createContext<EscapeLayers | null>(null);

/** While `open`, Escape closes this layer first. */
export function useEscapeLayer(open: boolean, close: () => void): void {
  const layers = useContext(EscapeLayersContext);
  const latest = useRef(close);
  latest.current = close;
  useEffect(() => {
    if (!open || !layers) return;
    return layers.push(() => latest.current());
  }, [open, layers]);
}
