// Report mode: the window covers the monitor; a see-through backdrop, and the dock with the
// report panel and its control pill at the anchor. The panel's content comes from the caller.
import type { PointerEvent as ReactPointerEvent, ReactNode } from 'react';
import { FilePlus2, Minimize2 } from 'lucide-react';
import type { Point } from '../window/geometry';
import { CopyButton, PillStageStatus } from './pillParts';

export interface ReportModeViewProps {
  animation: string | null;
  placed: Point;
  generating: boolean;
  stageLabel: string;
  /** Nothing to copy yet. */
  reportEmpty: boolean;
  onDockPointerDown: (e: ReactPointerEvent) => void;
  onBackdropPress: () => void;
  onMinimize: () => void;
  onCopy: () => void;
  onNewCase: () => void;
  /** The report panel's header, body and footer. */
  children?: ReactNode;
}

export function ReportModeView(p: ReportModeViewProps) {
  const animationClass = p.animation === 'panel-enter' || p.animation === 'panel-exit' ? ` ${p.animation}` : '';
  return (
    <div className={`report-mode-container${animationClass}`}>
      <div
        className="report-backdrop"
        onPointerDown={(e) => {
          if (e.target === e.currentTarget) p.onBackdropPress();
        }}
      />
      <div className="report-dock" style={{ left: `${p.placed.centerX}px`, top: `${p.placed.centerY}px` }} onPointerDown={p.onDockPointerDown}>
        <div className="report-mode-frame">
          <div className="report-mode-panel">{p.children}</div>
        </div>
        <div className="quor-control-pill" data-report="true">
          {p.generating ? (
            <PillStageStatus label={p.stageLabel} />
          ) : (
            <div className="quor-pill-actions">
              <button type="button" className="quor-pbtn" onClick={p.onMinimize}>
                <Minimize2 size={15} />
                Minimize
              </button>
              <CopyButton onCopy={p.onCopy} disabled={p.reportEmpty} />
              <button type="button" className="quor-pbtn" onClick={p.onNewCase}>
                <FilePlus2 size={15} />
                New case
              </button>
            </div>
          )}
        </div>
      </div>
    </div>
  );
}
