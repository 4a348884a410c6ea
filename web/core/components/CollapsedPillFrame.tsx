// The collapsed floater's pill as both floaters draw it: the clipped window, the pill with its
// drag cue, and the idle content that invites a click to dictate.
import type { PointerEvent as ReactPointerEvent, ReactNode } from 'react';
import { Mic } from 'lucide-react';

export interface CollapsedPillFrameProps {
  /** The window's `data-floater`, for a floater that names its kind. */
  floater?: string;
  recording: boolean;
  /** The pill's `data-report`, for a floater whose pill offers the report's actions. */
  report?: boolean;
  onPointerDown: (e: ReactPointerEvent) => void;
  onClick: () => void;
  children: ReactNode;
}

const flag = (on: boolean | undefined) => (on === undefined ? undefined : on ? 'true' : 'false');

export function CollapsedPillFrame(p: CollapsedPillFrameProps) {
  return (
    <div className="collapsed-window-clip" data-floater={p.floater}>
      <div className="collapsed-pill" data-recording={flag(p.recording)} data-report={flag(p.report)} onPointerDown={p.onPointerDown} onClick={p.onClick}>
        {p.children}
        <span className="collapsed-pill-cue">DRAG TO MOVE</span>
      </div>
    </div>
  );
}

/** Neither dictating nor paused: the microphone and the invitation to click. */
export function CollapsedPillReady() {
  return (
    <>
      <span className="collapsed-pill-mic">
        <Mic size={16} />
      </span>
      <span className="collapsed-pill-label">Ready</span>
      <span className="collapsed-pill-hint">Click to dictate · no enrollment</span>
    </>
  );
}
