// The report editor's instruction box under its Regenerate button: earlier instructions above,
// the instruction to type or dictate below, the microphone and the button that sends it.
import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { createPortal } from 'react-dom';
import { Loader2, Mic, Send, Square, X } from 'lucide-react';
import { formatDuration } from '../../core/lib';

export interface RegeneratePopoverProps {
  isOpen: boolean;
  onClose: () => void;
  isRecording: boolean;
  isInitializing?: boolean;
  isRegenerating?: boolean;
  /** Seconds recorded so far. */
  duration: number;
  /** The live dictated text and its unfinished words, shown while recording. */
  transcript: string;
  interimTranscript: string;
  editableTranscript: string;
  onTranscriptChange: (text: string) => void;
  onToggleRecording: () => void;
  onGenerate: () => void;
  anchorRef: RefObject<HTMLElement | null>;
  transcriptHistory?: string[];
}

const WIDTH = 380;
const GAP = 8;

/** What the box says while empty, first that applies. */
export function popoverPlaceholder(s: { initializing: boolean; recording: boolean; regenerating: boolean; hasHistory: boolean }): string {
  const { initializing, recording, regenerating, hasHistory } = s;
  if (initializing) return 'Initializing microphone...';
  if (recording) return 'Listening...';
  if (regenerating) return 'Regenerating...';
  if (hasHistory) return 'Speak or type changes to regenerate report...';
  return 'Press record to start or type here...';
}

export function RegeneratePopover({
  isOpen,
  onClose,
  isRecording,
  isInitializing = false,
  isRegenerating = false,
  duration,
  transcript,
  interimTranscript,
  editableTranscript,
  onTranscriptChange,
  onToggleRecording,
  onGenerate,
  anchorRef,
  transcriptHistory = [],
}: RegeneratePopoverProps) {
  const box = useRef<HTMLDivElement | null>(null);
  const [at, setAt] = useState({ top: 0, left: 0 });

  useLayoutEffect(() => {
    if (!isOpen) return;
    const place = () => {
      const r = anchorRef.current?.getBoundingClientRect();
      // Right edge under the button's, but never past either edge of the window.
      if (r) setAt({ top: r.bottom + GAP, left: Math.max(GAP, Math.min(r.right - WIDTH, window.innerWidth - WIDTH - GAP)) });
    };
    place();
    window.addEventListener('resize', place);
    window.addEventListener('scroll', place, true);
    return () => {
      window.removeEventListener('resize', place);
      window.removeEventListener('scroll', place, true);
    };
  }, [isOpen, anchorRef]);

  useEffect(() => {
    if (!isOpen) return;
    const onDown = (e: MouseEvent) => {
      const t = e.target as Node;
      if (box.current?.contains(t) || anchorRef.current?.contains(t)) return;
      onClose();
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [isOpen, onClose, anchorRef]);

  if (!isOpen) return null;
  const hasHistory = transcriptHistory.length > 0;
  const canGenerate = editableTranscript.trim() !== '' && !isRecording && !isInitializing && !isRegenerating;
  const live = interimTranscript ? `${transcript} ${interimTranscript}` : transcript;
  // On the body: a moved ancestor (the editor slides) would make "fixed" its own, not the window's.
  return createPortal(
    <div
      ref={box}
      data-regenerate-popover
      className="fixed z-50 flex flex-col rounded-lg border border-slate-200 bg-white p-3 shadow-xl dark:border-slate-700 dark:bg-slate-800"
      style={{ top: at.top, left: at.left, width: WIDTH, maxHeight: hasHistory ? 420 : 300 }}
    >
      <div className="mb-2 flex items-center justify-between">
        <span className="flex items-center gap-2 font-semibold">
          Regenerate
          {isRecording && (
            <span data-recording-time className="flex items-center gap-1 text-xs font-normal text-red-600">
              <span className="h-2 w-2 animate-pulse rounded-full bg-red-600" />
              {formatDuration(duration)}
            </span>
          )}
        </span>
        <div className="flex items-center gap-1">
          <button
            type="button"
            aria-label={isRecording ? 'Stop recording' : 'Record'}
            data-record
            disabled={isRegenerating}
            onClick={onToggleRecording}
            className="rounded p-1 hover:bg-slate-100 disabled:opacity-50 dark:hover:bg-slate-700"
          >
            {isInitializing ? <Loader2 size={16} className="animate-spin" /> : isRecording ? <Square size={16} className="text-red-600" /> : <Mic size={16} />}
          </button>
          <button type="button" aria-label="Generate" disabled={!canGenerate} onClick={onGenerate} className="rounded p-1 hover:bg-slate-100 disabled:opacity-50 dark:hover:bg-slate-700">
            {isRegenerating ? <Loader2 size={16} className="animate-spin" /> : <Send size={16} />}
          </button>
          <button type="button" aria-label="Close" onClick={onClose} className="rounded p-1 hover:bg-slate-100 dark:hover:bg-slate-700">
            <X size={16} />
          </button>
        </div>
      </div>
      {hasHistory && (
        <div data-instruction-history className="mb-2 overflow-auto text-xs" style={{ maxHeight: '40%' }}>
          {transcriptHistory.map((t, i) => (
            <div key={i} className="mb-1">
              <div className="font-medium text-slate-500">{i === 0 ? 'Original' : `Update ${i}`}</div>
              <div className="whitespace-pre-wrap">{t}</div>
            </div>
          ))}
        </div>
      )}
      <textarea
        value={isRecording ? live : editableTranscript}
        onChange={(e) => onTranscriptChange(e.target.value)}
        readOnly={isRecording || isRegenerating}
        placeholder={popoverPlaceholder({ initializing: isInitializing, recording: isRecording, regenerating: isRegenerating, hasHistory })}
        className={`w-full flex-1 rounded border border-slate-300 p-2 text-sm dark:border-slate-600 dark:bg-slate-900 ${isRegenerating ? 'opacity-50' : ''}`}
        style={{ minHeight: hasHistory ? 60 : 140 }}
      />
    </div>,
    document.body,
  );
}
