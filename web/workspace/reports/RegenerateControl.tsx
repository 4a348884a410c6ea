// The round Regenerate button and its box: an instruction typed or dictated, sent to the
// surgical regeneration; earlier instructions stay listed while the editor is open.
import { useCallback, useEffect, useRef, useState } from 'react';
import { RefreshCw } from 'lucide-react';
import { useStore } from 'zustand';
import { bulletproofDictationService, typedTextToContinue, useDictation } from '../../dictation';
import type { ReportEditorController } from './editorController';
import { useEscapeLayer } from './escapeLayers';
import { RegeneratePopover } from './RegeneratePopover';
import { useReportsServices, useUserId } from './services';

const MIC_SETTLE_MS = 500;
const NO_LIVE = { full: '', interim: '' };

export function RegenerateControl({ controller }: { controller: ReportEditorController }) {
  const { analytics } = useReportsServices();
  const userId = useUserId();
  const store = controller.store;
  const regenerating = useStore(store, (s) => s.regenerating);
  const busy = useStore(store, (s) => s.regenerating || s.validating);
  const viewing = useStore(store, (s) => s.viewedVersionId !== null);
  const loaded = useStore(store, (s) => s.loaded);
  const [open, setOpen] = useState(false);
  const [instruction, setInstruction] = useState('');
  const [live, setLive] = useState(NO_LIVE);
  const [micStarting, setMicStarting] = useState(false);
  const [history, setHistory] = useState<string[]>([]);
  const button = useRef<HTMLButtonElement | null>(null);
  const micTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => () => void (micTimer.current && clearTimeout(micTimer.current)), []);

  const dictation = useDictation({
    userId,
    autoInitialize: true,
    onTranscriptUpdate: (full, interim) => setLive({ full, interim }),
    onError: (err) => console.warn('Recording error (handled by bulletproof service):', err),
    onRecordingComplete: (said) => {
      setInstruction(said);
      setLive(NO_LIVE);
    },
  });
  const { isRecording, stopRecording } = dictation;

  const clearTexts = () => {
    setInstruction('');
    setLive(NO_LIVE);
  };

  const close = useCallback(async () => {
    setOpen(false);
    if (isRecording) await stopRecording();
    setInstruction('');
    setLive(NO_LIVE);
  }, [isRecording, stopRecording]);
  useEscapeLayer(open, () => void close());

  const toggleRecording = async () => {
    if (micStarting || regenerating) return;
    if (dictation.isRecording) {
      await dictation.stopRecording();
      return;
    }
    setLive(NO_LIVE);
    setMicStarting(true);
    // Dictated words continue what was typed.
    bulletproofDictationService.setFullTranscript(typedTextToContinue(instruction));
    await dictation.startRecording();
    micTimer.current = setTimeout(() => setMicStarting(false), MIC_SETTLE_MS);
  };

  const generate = () => {
    const said = instruction.trim();
    if (said === '' || dictation.isRecording || micStarting || regenerating) return;
    analytics.transcriptReceived(said.length);
    setHistory((h) => [...h, said]);
    setOpen(false);
    clearTexts();
    void controller.runSurgicalRegeneration(said);
  };

  return (
    <>
      <button
        ref={button}
        type="button"
        data-regenerate
        disabled={busy || viewing || !loaded}
        title={viewing ? 'Go back to current version to regenerate' : open ? 'Close Regenerate Panel' : 'Regenerate Report'}
        onClick={() => {
          if (busy) return;
          if (open) void close();
          else {
            clearTexts();
            setOpen(true);
          }
        }}
        className="rounded-full border border-slate-300 p-1.5 disabled:opacity-50 dark:border-slate-600"
      >
        <RefreshCw size={14} className={regenerating ? 'animate-spin' : ''} />
      </button>
      <RegeneratePopover
        isOpen={open}
        onClose={() => void close()}
        isRecording={dictation.isRecording}
        isInitializing={micStarting}
        isRegenerating={regenerating}
        duration={dictation.duration}
        transcript={live.full}
        interimTranscript={live.interim}
        editableTranscript={instruction}
        onTranscriptChange={setInstruction}
        onToggleRecording={() => void toggleRecording()}
        onGenerate={generate}
        anchorRef={button}
        transcriptHistory={history}
      />
    </>
  );
}
