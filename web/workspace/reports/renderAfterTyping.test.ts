import { describe, expect, it, vi } from 'vitest';
import { createEditor, Transforms, type Descendant } from 'slate';
import { renderAfterTyping } from './renderAfterTyping';

function setUp() {
  const editor = createEditor();
  editor.children = [{ type: 'p', children: [{ text: 'Liver normal' }] }] as Descendant[];
  const rendered = vi.fn();
  editor.onChange = rendered;
  const frames: (() => void)[] = [];
  const timers: (() => void)[] = [];
  const typed = renderAfterTyping(editor, {
    requestFrame: (fn) => frames.push(fn),
    cancelFrame: (id) => void (frames[id - 1] = () => {}),
    post: (fn) => void timers.push(fn),
  });
  const at = { path: [0, 0], offset: 12 };
  const drawFrame = () => frames.splice(0).forEach((f) => f());
  const runTimers = () => timers.splice(0).forEach((f) => f());
  // A key as the editor takes it: the input's handler, then the operation and its flush.
  const key = (inputType: string, op: () => void) => {
    typed.noteInput(inputType);
    op();
    editor.onChange();
    editor.operations = [];
  };
  return { editor, rendered, at, drawFrame, runTimers, key };
}

describe('renderAfterTyping', () => {
  it('renders a character the browser inserted once its frame is drawn, and anything else at once', () => {
    const { editor, rendered, at, drawFrame, runTimers, key } = setUp();
    key('insertText', () => Transforms.insertText(editor, 'e', { at }));
    expect(rendered).not.toHaveBeenCalled();
    drawFrame();
    expect(rendered).not.toHaveBeenCalled();
    runTimers();
    expect(rendered).toHaveBeenCalledTimes(1);

    key('insertParagraph', () => Transforms.splitNodes(editor, { at }));
    expect(rendered).toHaveBeenCalledTimes(2);
    // A change with no input before it (a new report shown, undo) does not wait either.
    Transforms.insertText(editor, 'x', { at: { path: [0, 0], offset: 0 } });
    editor.onChange();
    expect(rendered).toHaveBeenCalledTimes(3);
  });

  it('renders the waiting keys with the next change that may not wait, and only once', () => {
    const { editor, rendered, at, drawFrame, runTimers, key } = setUp();
    key('insertText', () => Transforms.insertText(editor, 'e', { at }));
    key('insertText', () => Transforms.insertText(editor, 'e', { at: { ...at, offset: 13 } }));
    key('deleteContentBackward', () => Transforms.delete(editor, { at: { ...at, offset: 14 }, reverse: true }));
    expect(rendered).toHaveBeenCalledTimes(1);
    drawFrame();
    runTimers();
    expect(rendered).toHaveBeenCalledTimes(1);
    expect(editor.children).toEqual([{ type: 'p', children: [{ text: 'Liver normale' }] }]);
  });
});
