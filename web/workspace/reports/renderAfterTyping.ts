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
  /** Runs `fn` in a task of its own, queued behind the tasks already posted. */
  post: (fn: () => void) => void;
}

// A posted message, not a timer: a zero timer may run ahead of the messages the frame's other
// callbacks posted, a message keeps its place in the queue.
const channel = typeof MessageChannel === 'undefined' ? null : new MessageChannel();
const posted: (() => void)[] = [];
if (channel) channel.port1.onmessage = () => posted.shift()?.();

const browserTimers: Timers = {
  requestFrame: (fn) => requestAnimationFrame(fn),
  cancelFrame: (id) => cancelAnimationFrame(id),
  post: (fn) => {
    if (!channel) return void setTimeout(fn, 0);
    posted.push(fn);
    channel.port2.postMessage(0);
  },
};

/** Only a text insertion the browser made, and nothing else in the change, may wait. */
const onlyTyped = (editor: Editor) => editor.operations.length > 0 && editor.operations.every((op) => op.type === 'insert_text' || op.type === 'set_selection');

export function renderAfterTyping(editor: Editor, timers: Timers = browserTimers): TypedRender {
  const { onChange } = editor;
  let typed = false;
  let frame = 0;
  // The render a frame has queued; a later change that renders at once drops it.
  let queued: object | null = null;
  const cancel = () => {
    if (frame) timers.cancelFrame(frame);
    frame = 0;
    queued = null;
  };
  editor.onChange = (options) => {
    const wait = typed && onlyTyped(editor);
    typed = false;
    if (wait) {
      if (!frame && !queued)
        frame = timers.requestFrame(() => {
          frame = 0;
          const mine = (queued = {});
          timers.post(() => {
            if (queued !== mine) return;
            queued = null;
            onChange();
          });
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
