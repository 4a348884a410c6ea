// The report as an editable, formatted view. The markup is rebuilt only when the text changed
// or, while the user is not typing in it, a display set changed; so marks that arrive mid-typing
// never move the caret.
import { useEffect, useLayoutEffect, useRef } from 'react';
import { renderReportHtml } from '../text/renderReportHtml';
import type { LineFlag } from '../text/reportFlagLines';
import type { LoadingSection } from '../generation/reveal';
import { createMarkupReader, type MarkupReader } from './markupToText';

export interface ReportContentEditorProps {
  text: string;
  readOnly: boolean;
  regeneratingSections?: readonly string[];
  changedLines?: readonly string[];
  removedLines?: readonly string[];
  flags?: readonly LineFlag[];
  loadingSection: LoadingSection;
  /** Token streaming of a regeneration runs: a blur leaves the markup alone. */
  streaming?: boolean;
  /** A new serial puts the caret at `offset` once the text is rendered (after a dictated insertion). */
  caretRestore?: { serial: number; offset: number };
  onChange: (text: string) => void;
  /** Focus, click, selection or key release in the text, with the caret's character offset. */
  onInteraction?: (caret: number) => void;
}

const SKELETON_WIDTHS = ['92%', '78%', '85%', '60%'];
const EMPTY: readonly never[] = [];

function skeletonBlock(doc: Document, section: LoadingSection): HTMLElement {
  const block = doc.createElement('div');
  block.className = 'section-skeleton';
  block.contentEditable = 'false';
  const header = doc.createElement('div');
  header.className = 'report-skeleton-section-header';
  header.textContent = section === 'impression' ? 'IMPRESSION' : 'OBSERVATION';
  block.appendChild(header);
  for (const width of SKELETON_WIDTHS) {
    const line = doc.createElement('div');
    line.className = 'skeleton-line';
    line.style.width = width;
    block.appendChild(line);
  }
  return block;
}

export function ReportContentEditor(p: ReportContentEditorProps) {
  const ref = useRef<HTMLDivElement | null>(null);
  const rendered = useRef<string | null>(null);
  const renderedSets = useRef<string>('');
  const regenerating = p.regeneratingSections ?? EMPTY;
  const changed = p.changedLines ?? EMPTY;
  const removed = p.removedLines ?? EMPTY;
  const flags = p.flags ?? EMPTY;
  const setsKey = JSON.stringify([regenerating, changed, removed, flags.map((f) => [f.id, f.color, f.sentence, f.section])]);
  const live = useRef(p);
  live.current = p;
  // Typed since this render: the editor's own text is newer than the `text` it was given.
  const typedAhead = useRef(false);
  typedAhead.current = false;
  // Keeps each block's text between keystrokes, so an input reads only the block it changed.
  const reader = useRef<MarkupReader | null>(null);
  const readerOf = (el: HTMLElement) => (reader.current ??= createMarkupReader(el));
  useEffect(
    () => () => {
      reader.current?.disconnect();
      reader.current = null;
    },
    [],
  );

  const syncSkeleton = (el: HTMLElement) => {
    el.querySelector(':scope > .section-skeleton')?.remove();
    if (live.current.loadingSection) el.appendChild(skeletonBlock(el.ownerDocument, live.current.loadingSection));
  };

  const render = (text = live.current.text) => {
    const el = ref.current;
    if (!el) return;
    el.innerHTML = renderReportHtml(text, regenerating, changed, removed, flags);
    rendered.current = text;
    renderedSets.current = setsKey;
    syncSkeleton(el);
  };

  const restored = useRef(p.caretRestore?.serial ?? 0);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const focused = el.ownerDocument.activeElement === el;
    if (p.text !== rendered.current || (setsKey !== renderedSets.current && !focused)) render();
    else syncSkeleton(el);
    // Dictation wrote into the report: typing and the next phrase go on right after it.
    const want = p.caretRestore;
    if (want && want.serial !== restored.current) {
      restored.current = want.serial;
      if (!p.readOnly) {
        if (!focused) el.focus({ preventScroll: true });
        readerOf(el).placeCaretAt(want.offset);
      }
    }
  });

  const onInput = () => {
    const el = ref.current;
    if (!el) return;
    el.querySelector(':scope > .section-skeleton')?.remove();
    const text = readerOf(el).text();
    rendered.current = text;
    typedAhead.current = true;
    live.current.onChange(text);
  };

  // The last caret told, with the text and mode it was told for: a key release or a selection
  // event that leaves all three as they were has nothing new to tell (each telling re-renders
  // the floater). Focus and click always tell, as they may follow an insertion elsewhere.
  const told = useRef<{ caret: number; text: string; readOnly: boolean } | null>(null);
  const interaction = (always: boolean) => {
    const el = ref.current;
    if (!el) return;
    const sel = el.ownerDocument.getSelection();
    let caret = 0;
    if (sel && sel.rangeCount > 0 && el.contains(sel.anchorNode)) {
      const r = sel.getRangeAt(0);
      caret = readerOf(el).caretOffset(r.startContainer, r.startOffset);
    }
    const { readOnly } = live.current;
    const text = typedAhead.current ? (rendered.current ?? live.current.text) : live.current.text;
    const last = told.current;
    if (!always && last && last.caret === caret && last.text === text && last.readOnly === readOnly) return;
    told.current = { caret, text, readOnly };
    live.current.onInteraction?.(caret);
  };

  return (
    <div
      ref={ref}
      className="styled-report-content"
      contentEditable={!p.readOnly}
      suppressContentEditableWarning
      spellCheck={false}
      data-readonly={p.readOnly ? 'true' : 'false'}
      style={p.readOnly ? { background: 'transparent' } : undefined}
      onInput={onInput}
      onPaste={(e) => {
        e.preventDefault();
        const plain = e.clipboardData.getData('text/plain');
        const doc = e.currentTarget.ownerDocument;
        if (doc.execCommand('insertText', false, plain)) return;
        const sel = doc.getSelection();
        if (!sel || sel.rangeCount === 0) return;
        const range = sel.getRangeAt(0);
        range.deleteContents();
        const node = doc.createTextNode(plain);
        range.insertNode(node);
        range.setStartAfter(node);
        range.collapse(true);
        sel.removeAllRanges();
        sel.addRange(range);
        onInput();
      }}
      onKeyDown={(e) => {
        // Undo and redo are the panel's own history; the page's key handler runs them.
        if ((e.ctrlKey || e.metaKey) && (e.key === 'z' || e.key === 'Z')) e.preventDefault();
      }}
      onBeforeInput={(e) => {
        const kind = (e.nativeEvent as InputEvent).inputType;
        if (kind === 'historyUndo' || kind === 'historyRedo') e.preventDefault();
      }}
      onBlur={() => {
        if (!live.current.streaming) render(typedAhead.current ? (rendered.current ?? live.current.text) : live.current.text);
      }}
      onFocus={() => interaction(true)}
      onClick={() => interaction(true)}
      onKeyUp={() => interaction(false)}
      onSelect={() => interaction(false)}
    />
  );
}
