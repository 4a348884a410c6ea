import { describe, expect, it } from 'vitest';
import { createEditor, Editor, Transforms, type Descendant } from 'slate';
import { convertSlateToBackendFormat, defaultTemplateStructure, type EditorStructure } from '../../../core/services';
import { withSections } from './withSections';

function editorOver(value: EditorStructure) {
  const editor = withSections(createEditor());
  editor.children = structuredClone(value) as unknown as Descendant[];
  Editor.normalize(editor, { force: true });
  return editor;
}

/** The titles in the order shown, and whether each heads its own section. */
function titles(editor: Editor) {
  const out: Array<{ text: string; heads: boolean }> = [];
  for (const section of editor.children as unknown as EditorStructure) {
    section.children.forEach((c, i) => {
      if ('type' in c && c.type === 'sectionTitle') out.push({ text: (c.children as Array<{ text: string }>).map((l) => l.text).join(''), heads: i === 0 });
    });
  }
  return out;
}

const stored = (editor: Editor) => convertSlateToBackendFormat(editor.children as unknown as EditorStructure).sections;

describe('section titles in the template editor', () => {
  it('Enter at the end of the last title and a typed name make a sixth section that is stored', () => {
    const editor = editorOver(defaultTemplateStructure());
    // The end of "Advice", the last section's title.
    Transforms.select(editor, Editor.end(editor, [5, 0]));
    editor.insertBreak();
    editor.insertText('Comparison');
    expect(titles(editor).map((t) => t.text)).toEqual(['History', 'Protocol', 'Observations', 'Impression', 'Advice', 'Comparison']);
    expect(titles(editor).every((t) => t.heads)).toBe(true);
    expect(stored(editor)).toEqual(['History', 'Protocol', 'Observations', 'Impression', 'Advice', 'Comparison']);
    // The earlier section keeps its own body.
    expect((editor.children[5] as unknown as EditorStructure[number]).children).toHaveLength(2);
  });

  it('Enter at the end of a title in the middle puts the new section right after it', () => {
    const editor = editorOver(defaultTemplateStructure());
    Transforms.select(editor, Editor.end(editor, [2, 0]));
    editor.insertBreak();
    editor.insertText('Technique');
    expect(stored(editor)).toEqual(['History', 'Protocol', 'Technique', 'Observations', 'Impression', 'Advice']);
  });

  it('Enter inside a title splits it into two sections, each stored', () => {
    const editor = editorOver(defaultTemplateStructure());
    Transforms.select(editor, { path: [4, 0, 0], offset: 3 }); // "Imp|ression"
    editor.insertBreak();
    expect(titles(editor).map((t) => t.text)).toEqual(['History', 'Protocol', 'Observations', 'Imp', 'ression', 'Advice']);
    expect(titles(editor).every((t) => t.heads)).toBe(true);
    expect(stored(editor)).toEqual(['History', 'Protocol', 'Observations', 'Imp', 'ression', 'Advice']);
  });

  it('a section holding a second title, as a paste leaves it, is split in two', () => {
    const value = defaultTemplateStructure();
    value[1].children.push({ type: 'sectionTitle', children: [{ text: 'Clinical notes' }] }, { type: 'p', children: [{ text: 'x' }] });
    const editor = editorOver(value);
    expect(stored(editor)).toEqual(['History', 'Clinical notes', 'Protocol', 'Observations', 'Impression', 'Advice']);
    expect(titles(editor).every((t) => t.heads)).toBe(true);
  });

  it('Enter in a paragraph under a title is an ordinary new line', () => {
    const editor = editorOver(defaultTemplateStructure());
    Transforms.select(editor, Editor.end(editor, [1, 1]));
    editor.insertBreak();
    expect((editor.children[1] as unknown as EditorStructure[number]).children.map((c) => ('type' in c ? c.type : ''))).toEqual(['sectionTitle', 'p', 'p']);
    expect(editor.children).toHaveLength(6);
  });
});
