// The expanded floater: the dictation bubble and, under it, the control pill.
import type { MutableRefObject, PointerEvent as ReactPointerEvent, RefObject } from 'react';
import { FilePlus2, Maximize2, Mic, Minimize2, Play, Sparkles } from 'lucide-react';
import { LevelBars } from '../../dictation/LevelBars';
import { ElapsedTimer } from '../../dictation/ElapsedTimer';
import { TranscriptView } from './TranscriptView';
import { FlatBars, PillStageStatus } from './pillParts';

export interface ExpandedViewProps {
  animation: string | null;
  viewRef: RefObject<HTMLDivElement | null>;
  transcript: string;
  interim: string;
  caret: number;
  isRecording: boolean;
  paused: boolean;
  generating: boolean;
  surgical: boolean;
  stageLabel: string;
  hasReport: boolean;
  caseSerial: number;
  levelsRef: MutableRefObject<number[]>;
  onPointerDown: (e: ReactPointerEvent) => void;
  onCommit: (text: string) => void;
  onCaret: (offset: number) => void;
  onToggleRecord: () => void;
  onNewReport: () => void;
  onOpenReport: () => void;
  onMinimize: () => void;
  onGenerate: () => void;
  /** Regeneration from the bubble is available (until it is, a report's button is disabled). */
  canRegenerate?: boolean;
}

export function ExpandedView(p: ExpandedViewProps) {
  const state = p.isRecording ? 'Listening' : p.paused ? 'Paused' : 'Ready';
  const stateClass = p.isRecording ? ' live' : p.paused ? ' paused' : '';
  const generateTitle = p.generating ? (p.surgical ? 'Regenerating…' : 'Generating…') : p.hasReport ? 'Regenerate report' : 'Generate report';
  return (
    <div className="quor-expanded" onPointerDown={p.onPointerDown}>
      <div className={`quor-bubble${p.animation === 'expand-from-collapsed' ? ' expand-from-collapsed' : ''}`}>
        <div className="quor-bubble-head">
          <span className="quor-bubble-title">Live dictation</span>
          <span className="quor-bubble-spacer" />
          <span className={`quor-bubble-state${stateClass}`}>
            {p.isRecording && <span className="blip" />}
            {state}
          </span>
        </div>
        <TranscriptView
          viewRef={p.viewRef}
          transcript={p.transcript}
          interim={p.interim}
          isRecording={p.isRecording}
          caret={p.caret}
          onCommit={p.onCommit}
          onCaret={p.onCaret}
          onToggleRecord={p.onToggleRecord}
        />
      </div>
      <div className="quor-control-pill" data-recording={p.isRecording ? 'true' : 'false'}>
        {p.generating ? (
          <PillStageStatus label={p.stageLabel} />
        ) : (
          <>
            {p.isRecording ? (
              <>
                <button type="button" className="quor-pill-wave" title="Pause" onClick={p.onToggleRecord}>
                  <LevelBars levelsRef={p.levelsRef} active barCount={12} heightScale={26} barClassName="quor-wave-bar" />
                </button>
                <ElapsedTimer running resetSignal={p.caseSerial} className="quor-pill-timer" />
              </>
            ) : p.paused ? (
              <>
                <button type="button" className="quor-pill-wave quor-paused" title="Resume" onClick={p.onToggleRecord}>
                  <FlatBars count={12} className="quor-wave-bars" barClassName="quor-wave-bar" />
                  <span className="quor-wave-play">
                    <Play size={14} />
                  </span>
                </button>
                <ElapsedTimer running={false} resetSignal={p.caseSerial} className="quor-pill-timer quor-timer-faint" />
              </>
            ) : (
              <button type="button" className="quor-pill-mic" title="Start recording" onClick={p.onToggleRecord}>
                <Mic size={16} />
              </button>
            )}
            <div className="quor-pill-actions">
              {p.hasReport && (
                <>
                  <button type="button" className="quor-pbtn" onClick={p.onNewReport}>
                    <FilePlus2 size={15} />
                    New report
                  </button>
                  <button type="button" className="quor-pbtn" onClick={p.onOpenReport}>
                    <Maximize2 size={15} />
                    Open report
                  </button>
                </>
              )}
              <button type="button" className="quor-pbtn" onClick={p.onMinimize}>
                <Minimize2 size={15} />
                Minimize
              </button>
            </div>
          </>
        )}
        <button
          type="button"
          className="quor-pill-generate"
          title={generateTitle}
          aria-label={generateTitle}
          disabled={p.transcript.trim() === '' || p.generating || (p.hasReport && !p.canRegenerate)}
          onClick={p.onGenerate}
        >
          <Sparkles size={18} />
        </button>
      </div>
    </div>
  );
}
