// The collapsed floater: one pill that shows what the floater is doing and opens it on a click.
import type { MutableRefObject, PointerEvent as ReactPointerEvent } from 'react';
import { FilePlus2, Maximize2 } from 'lucide-react';
import { CollapsedPillFrame, CollapsedPillReady } from '../../core/components';
import { LevelBars } from '../../dictation/LevelBars';
import { CopyButton, FlatBars, ThinkDots } from './pillParts';

export interface CollapsedPillProps {
  generating: boolean;
  surgical: boolean;
  isRecording: boolean;
  paused: boolean;
  /** A report exists and neither dictation nor generation runs. */
  reportReady: boolean;
  levelsRef: MutableRefObject<number[]>;
  onPointerDown: (e: ReactPointerEvent) => void;
  onClick: () => void;
  onMaximize: () => void;
  onCopy: () => void;
  onNewReport: () => void;
}

export function CollapsedPill(p: CollapsedPillProps) {
  let content;
  if (p.generating) {
    content = (
      <>
        <ThinkDots />
        <span className="collapsed-pill-label">{p.surgical ? 'Regenerating' : 'Generating'}</span>
      </>
    );
  } else if (p.reportReady) {
    const stop = (fn: () => void) => (e: React.MouseEvent) => {
      e.stopPropagation();
      fn();
    };
    content = (
      <div className="quor-pill-actions">
        <button type="button" className="quor-pbtn icon" title="Maximize report" aria-label="Maximize report" onClick={stop(p.onMaximize)}>
          <Maximize2 size={15} />
        </button>
        <CopyButton onCopy={p.onCopy} />
        <button type="button" className="quor-pbtn icon" title="New report" aria-label="New report" onClick={stop(p.onNewReport)}>
          <FilePlus2 size={15} />
        </button>
      </div>
    );
  } else if (p.isRecording) {
    content = <LevelBars levelsRef={p.levelsRef} active barCount={8} heightScale={18} className="collapsed-pill-waves" barClassName="collapsed-pill-bar" />;
  } else if (p.paused) {
    content = (
      <>
        <FlatBars count={8} className="collapsed-pill-waves quor-paused" barClassName="collapsed-pill-bar" />
        <span className="collapsed-pill-label">Paused</span>
      </>
    );
  } else {
    content = <CollapsedPillReady />;
  }
  return (
    <CollapsedPillFrame recording={p.isRecording} report={p.reportReady} onPointerDown={p.onPointerDown} onClick={p.onClick}>
      {content}
    </CollapsedPillFrame>
  );
}
