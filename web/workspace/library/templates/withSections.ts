// Keeps the template editor's tree as the back-end reads it: every section title heads a section
// of its own. Enter at the end of a title starts a new section below it; a title that ends up
// anywhere else in a section (Enter inside a title, a paste) splits the section there.
import { Editor, Element, Node, Path, Range, Transforms, type NodeEntry } from 'slate';

type Typed = Element & { type?: string; id?: string };
const typeOf = (n: Node): string | undefined => (Element.isElement(n) ? (n as Typed).type : undefined);

const newSectionId = () => 'section-' + Math.random().toString(36).slice(2, 11);

/** A new section: an empty title and an empty paragraph. */
export const emptySection = (): Element =>
  ({ type: 'section', id: newSectionId(), children: [{ type: 'sectionTitle', children: [{ text: '' }] }, { type: 'p', children: [{ text: '' }] }] }) as unknown as Element;

export function withSections<E extends Editor>(editor: E): E {
  const { insertBreak, normalizeNode } = editor;

  editor.insertBreak = () => {
    const { selection } = editor;
    if (selection && Range.isCollapsed(selection)) {
      const title = Editor.above(editor, { match: (n) => typeOf(n) === 'sectionTitle' });
      if (title && Editor.isEnd(editor, selection.anchor, title[1])) {
        const sectionPath = Path.parent(title[1]);
        const at = Path.next(sectionPath);
        Transforms.insertNodes(editor, emptySection(), { at });
        Transforms.select(editor, Editor.start(editor, [...at, 0]));
        return;
      }
    }
    insertBreak();
  };

  editor.normalizeNode = (entry: NodeEntry) => {
    const [node, path] = entry;
    if (typeOf(node) === 'section' && (node as Typed).id !== 'reportHeader') {
      const children = (node as Element).children;
      const later = children.findIndex((c, i) => i > 0 && typeOf(c) === 'sectionTitle');
      if (later > 0) {
        Transforms.splitNodes(editor, { at: [...path, later] });
        // The second half is a section of its own, with its own id.
        Transforms.setNodes(editor, { id: newSectionId() } as never, { at: Path.next(path) });
        return;
      }
    }
    normalizeNode(entry);
  };

  return editor;
}
