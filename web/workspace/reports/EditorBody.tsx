// The report editor's body: the rich text, the skeleton of a template switch until its first
// token, the streamed text over it, and the surgical preview in its place while that runs.
import { useCallback, useRef, type FormEvent } from 'react';
import type { Descendant, Editor } from 'slate';
import { Editable, Slate } from 'slate-react';
import { useStore } from 'zustand';
import type { ReportEditorController } from './editorController';
import { renderElement, renderLeaf, StreamingPreview } from './editorElements';
import { renderReportPreviewHtml } from './reportText';

/**
 * Before each commit React notes the caret of a focused contenteditable, walking all of its text,
 * to put it back should the commit move the focus. Slate keeps its selection itself, so the
 * editor's root does not offer itself as one: else every keystroke pays for every line.
 */
function skipReactCaretWalk(el: HTMLElement | null) {
  if (!el || Object.prototype.hasOwnProperty.call(el, 'contentEditable')) return;
  Object.defineProperty(el, 'contentEditable', {
    configurable: true,
    get: () => 'inherit',
    set: (v: string) => el.setAttribute('contenteditable', String(v)),
  });
}

/**
 * Brings the caret into view within the body's own scroller, reading only the caret's box and the
 * scroller's, not the styles of every box above them. A caret without a box (a line break) goes
 * by its line's.
 */
function scrollCaretIntoView(scroller: HTMLElement | null, range: Range) {
  if (!scroller) return;
  let caret = range.getBoundingClientRect();
  if (caret.width === 0 && caret.height === 0 && caret.x === 0 && caret.y === 0) {
    const at = range.startContainer;
    const line = at.nodeType === Node.ELEMENT_NODE ? (at as Element) : at.parentElement;
    if (!line) return;
    caret = line.getBoundingClientRect();
  }
  const view = scroller.getBoundingClientRect();
  if (caret.top < view.top) scroller.scrollTop -= view.top - caret.top;
  else if (caret.bottom > view.bottom) scroller.scrollTop += caret.bottom - view.bottom;
}

export function EditorBody({
  editor,
  controller,
  onTypedInput,
}: {
  editor: Editor;
  controller: ReportEditorController;
  /** Told of each input the editor takes, before it applies it. */
  onTypedInput: (inputType: string) => void;
}) {
  const store = controller.store;
  const viewing = useStore(store, (s) => s.viewedVersionId !== null);
  const loaded = useStore(store, (s) => s.loaded);
  const skeleton = useStore(store, (s) => s.skeleton);
  const surgical = useStore(store, (s) => s.surgical);
  const sections = useStore(store, (s) => s.regeneratingSections);
  const previewShown = useStore(store, (s) => s.previewShown);
  const previewText = useStore(store, (s) => s.previewText);
  const scroller = useRef<HTMLDivElement | null>(null);
  const scrollCaret = useCallback((_editor: unknown, range: Range) => scrollCaretIntoView(scroller.current, range), []);
  const onInput = useCallback((e: FormEvent<HTMLDivElement>) => onTypedInput((e.nativeEvent as InputEvent).inputType), [onTypedInput]);
  return (
    <div ref={scroller} className="relative flex-1 overflow-auto px-6 py-4">
      <Slate editor={editor} initialValue={editor.children as Descendant[]} onChange={() => controller.noteChange()}>
        <Editable
          ref={skipReactCaretWalk}
          scrollSelectionIntoView={scrollCaret}
          onInput={onInput}
          data-report-body
          readOnly={viewing || !loaded}
          placeholder={viewing ? 'Viewing version (read-only)' : undefined}
          renderElement={renderElement}
          renderLeaf={renderLeaf}
          className="min-h-[300px] outline-none"
        />
      </Slate>
      {skeleton && (
        <div data-switch-skeleton className="absolute inset-0 space-y-3 bg-white p-6 dark:bg-slate-900">
          {[0, 1, 2, 3, 4].map((i) => (
            <div key={i} className="h-10 animate-pulse rounded bg-slate-100 dark:bg-slate-800" />
          ))}
        </div>
      )}
      {surgical && (
        <div
          data-surgical-preview
          className="styled-report-content absolute inset-0 overflow-auto bg-white px-6 py-4 dark:bg-slate-900"
          dangerouslySetInnerHTML={{ __html: renderReportPreviewHtml(surgical.text, sections, surgical.changed, surgical.removed) }}
        />
      )}
      {previewShown && <StreamingPreview text={previewText} />}
    </div>
  );
}
