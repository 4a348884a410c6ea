// The bubble's live transcript: editable while idle; while recording, the committed text with
// its numbers and fillers marked, the interim words and a caret mark where new text will go.
import { useEffect, useLayoutEffect, useRef, type RefObject } from 'react';
import { highlightDictationTokens } from '../text/dictationText';
import { escapeText } from '../text/reportLines';

export interface TranscriptViewProps {
  viewRef: RefObject<HTMLDivElement | null>;
  transcript: string;
  interim: string;
  isRecording: boolean;
  caret: number;
  onCommit: (text: string) => void;
  onCaret: (offset: number) => void;
  onToggleRecord: () => void;
}

const endsInSpace = (s: string) => /\s$/.test(s);
const interimPart = (before: string, interim: string) => {
  const t = interim.trim();
  if (t === '') return '';
  return before !== '' && !endsInSpace(before) ? ` ${t}` : t;
};

/** Characters from the start of `root` to the start of the selection. */
export function caretOffsetIn(root: HTMLElement): number | null {
  const sel = window.getSelection();
  if (!sel || sel.rangeCount === 0) return null;
  const r = sel.getRangeAt(0);
  if (!root.contains(r.startContainer)) return null;
  const pre = document.createRange();
  pre.selectNodeContents(root);
  pre.setEnd(r.startContainer, r.startOffset);
  return pre.toString().length;
}

export function placeCaretAtEnd(el: HTMLElement): void {
  el.focus();
  const range = document.createRange();
  range.selectNodeContents(el);
  range.collapse(false);
  const sel = window.getSelection();
  sel?.removeAllRanges();
  sel?.addRange(range);
}

export function TranscriptView({ viewRef, transcript, interim, isRecording, caret, onCommit, onCaret, onToggleRecord }: TranscriptViewProps) {
  const built = useRef<{ transcript: string; atEnd: boolean } | null>(null);

  useLayoutEffect(() => {
    const el = viewRef.current;
    if (!el) return;
    if (!isRecording) {
      built.current = null;
      if (document.activeElement === el && el.innerText === transcript) return;
      const markup = highlightDictationTokens(transcript);
      if (el.innerHTML !== markup) {
        el.innerHTML = markup;
        el.scrollTop = el.scrollHeight;
      }
      return;
    }
    const at = Math.max(0, Math.min(caret, transcript.length));
    const atEnd = at >= transcript.length;
    if (atEnd) {
      const same = built.current?.atEnd && built.current.transcript === transcript;
      if (!same) {
        el.innerHTML =
          `<span class="quor-committed">${highlightDictationTokens(transcript)}</span>` +
          '<span class="quor-interim"></span><span class="quor-caret"></span>';
        built.current = { transcript, atEnd: true };
      }
      const node = el.querySelector('.quor-interim');
      if (node) node.textContent = interimPart(transcript, interim);
    } else {
      const before = transcript.slice(0, at);
      el.innerHTML =
        highlightDictationTokens(before) +
        `<span class="quor-interim">${escapeText(interimPart(before, interim))}</span><span class="quor-caret"></span>` +
        highlightDictationTokens(transcript.slice(at));
      built.current = { transcript, atEnd: false };
    }
    const mark = el.querySelector('.quor-caret');
    if (mark && typeof (mark as HTMLElement).scrollIntoView === 'function') (mark as HTMLElement).scrollIntoView({ block: 'nearest' });
    else el.scrollTop = el.scrollHeight;
  }, [viewRef, transcript, interim, isRecording, caret]);

  // A fresh mount (mode change) starts from the current text.
  useEffect(() => () => void (built.current = null), []);
  // The view is blurred as the page hides for the window's change to report mode (Alt+C), and
  // may be as it is removed; its text cannot be read then (a hidden view reads as empty), so
  // those blurs commit nothing: what was typed was committed as it was typed.
  const mounted = useRef(true);
  useLayoutEffect(() => {
    mounted.current = true;
    return () => void (mounted.current = false);
  }, []);

  const storeCaret = () => {
    const el = viewRef.current;
    if (!el || isRecording) return;
    const at = caretOffsetIn(el);
    if (at !== null) onCaret(at);
  };
  const empty = transcript.trim() === '' && (!isRecording || interim.trim() === '');

  return (
    <div
      ref={viewRef as RefObject<HTMLDivElement>}
      className="quor-bubble-body"
      contentEditable={!isRecording}
      suppressContentEditableWarning
      spellCheck={false}
      data-empty={empty ? 'true' : 'false'}
      data-recording={isRecording ? 'true' : 'false'}
      title={isRecording ? 'Click to pause & edit' : undefined}
      style={isRecording ? { cursor: 'pointer' } : undefined}
      onInput={(e) => onCommit((e.currentTarget as HTMLDivElement).innerText)}
      onBlur={(e) => {
        const el = e.currentTarget as HTMLDivElement;
        if (isRecording || !mounted.current || getComputedStyle(el).visibility !== 'visible') return;
        const text = el.innerText;
        onCommit(text);
        // What was typed gets its marks once the caret has left.
        const markup = highlightDictationTokens(text);
        if (el.innerHTML !== markup) el.innerHTML = markup;
      }}
      onClick={() => (isRecording ? onToggleRecord() : storeCaret())}
      onKeyUp={storeCaret}
    />
  );
}
