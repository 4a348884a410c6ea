// A character the browser has already put into the page needs no render to be seen: the editor's
// own render of it (its maps, the caret's sync) waits until the frame that shows the key is drawn.
import type { Editor } from 'slate';

export interface TypedRender {
  /** The editor's `input` handler: the browser inserted the text of this event itself. */
  noteInput: (inputType: string) => void;
}

interface Timers {
  requestFrame: (fn: () => void) => number;
  cancelFrame: (id: number) => void;
  setTimer: (fn: () => void, ms: number) => ReturnType<typeof setTimeout>;
  clearTimer: (t: ReturnType<typeof setTimeout>) => void;
}

const browserTimers: Timers = {
  requestFrame: (fn) => requestAnimationFrame(fn),
  cancelFrame: (id) => cancelAnimationFrame(id),
  setTimer: (fn, ms) => setTimeout(fn, ms),
  clearTimer: (t) => clearTimeout(t),
};

/** Only a text insertion the browser made, and nothing else in the change, may wait. */
const onlyTyped = (editor: Editor) => editor.operations.length > 0 && editor.operations.every((op) => op.type === 'insert_text' || op.type === 'set_selection');

export function renderAfterTyping(editor: Editor, timers: Timers = browserTimers): TypedRender {
  const { onChange } = editor;
  let typed = false;
  let frame = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const cancel = () => {
    if (frame) timers.cancelFrame(frame);
    if (timer) timers.clearTimer(timer);
    frame = 0;
    timer = null;
  };
  const flush = () => {
    timer = null;
    onChange();
  };
  editor.onChange = (options) => {
    const wait = typed && onlyTyped(editor);
    typed = false;
    if (wait) {
      if (!frame && !timer)
        frame = timers.requestFrame(() => {
          frame = 0;
          timer = timers.setTimer(flush, 0);
        });
      return;
    }
    // Anything else renders now, with whatever waited.
    cancel();
    onChange(options);
  };
  return {
    noteInput: (inputType) => {
      typed = inputType === 'insertText';
    },
  };
}
