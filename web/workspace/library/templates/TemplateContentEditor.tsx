// The template's content as rich text: a header (title, subtitle) and titled sections. It keeps
// its own copy of the nodes and reports every change.
import { useCallback, useMemo, useState } from 'react';
import { createEditor, Editor, type Descendant } from 'slate';
import { Editable, Slate, withReact, useSlate, type RenderElementProps, type RenderLeafProps } from 'slate-react';
import { withHistory } from 'slate-history';
import { Bold, Info, Italic, Underline } from 'lucide-react';
import { mergeClassNames } from '../../../core/components';
import type { EditorStructure } from '../../../core/services';
import { withSections } from './withSections';

export type Mark = 'bold' | 'italic' | 'underline';

function isMarkActive(editor: Editor, mark: Mark): boolean {
  const marks = Editor.marks(editor) as Record<string, unknown> | null;
  return !!marks?.[mark];
}

function toggleMark(editor: Editor, mark: Mark) {
  if (isMarkActive(editor, mark)) Editor.removeMark(editor, mark);
  else Editor.addMark(editor, mark, true);
}

const TOOLS: Array<{ mark: Mark; label: string; icon: typeof Bold }> = [
  { mark: 'bold', label: 'Bold', icon: Bold },
  { mark: 'italic', label: 'Italic', icon: Italic },
  { mark: 'underline', label: 'Underline', icon: Underline },
];

function Toolbar() {
  const editor = useSlate();
  return (
    <div className="flex gap-1 border-b border-gray-200 p-1 dark:border-gray-700" role="toolbar">
      {TOOLS.map(({ mark, label, icon: Icon }) => {
        const active = isMarkActive(editor, mark);
        return (
          <button
            key={mark}
            type="button"
            title={label}
            aria-label={label}
            aria-pressed={active}
            // Mouse-down, not click, and no default: the selection and the focus stay in the text.
            onMouseDown={(e) => {
              e.preventDefault();
              toggleMark(editor, mark);
            }}
            className={mergeClassNames(
              'rounded p-1.5 text-gray-600 hover:bg-gray-100 dark:text-gray-300 dark:hover:bg-gray-800',
              active && 'bg-primary-100 text-primary-700 dark:bg-primary-900/40 dark:text-primary-300',
            )}
          >
            <Icon className="h-4 w-4" />
          </button>
        );
      })}
    </div>
  );
}

function Element({ attributes, children, element }: RenderElementProps) {
  const type = (element as { type?: string }).type;
  switch (type) {
    case 'reportTitle':
      return <h1 {...attributes} data-node="reportTitle" className="text-center text-2xl font-bold">{children}</h1>;
    case 'reportSubTitle':
      return <h2 {...attributes} data-node="reportSubTitle" className="text-center text-base text-gray-500">{children}</h2>;
    case 'sectionTitle':
      return <h3 {...attributes} data-node="sectionTitle" className="font-bold text-blue-600 dark:text-blue-400">{children}</h3>;
    case 'h1':
      return <h1 {...attributes} className="text-2xl font-bold">{children}</h1>;
    case 'h2':
      return <h2 {...attributes} className="text-xl font-bold">{children}</h2>;
    case 'h3':
      return <h3 {...attributes} className="text-lg font-semibold">{children}</h3>;
    case 'ul':
      return <ul {...attributes} className="list-disc pl-6">{children}</ul>;
    case 'ol':
      return <ol {...attributes} className="list-decimal pl-6">{children}</ol>;
    case 'li':
      return <li {...attributes}>{children}</li>;
    case 'section':
      return <div {...attributes} data-node="section" className="mb-4">{children}</div>;
    default:
      return <p {...attributes}>{children}</p>;
  }
}

function Leaf({ attributes, children, leaf }: RenderLeafProps) {
  const marks = leaf as { bold?: boolean; italic?: boolean; underline?: boolean };
  let out = children;
  if (marks.bold) out = <strong>{out}</strong>;
  if (marks.italic) out = <em>{out}</em>;
  if (marks.underline) out = <u>{out}</u>;
  return <span {...attributes}>{out}</span>;
}

export interface TemplateContentEditorProps {
  value: EditorStructure;
  onChange(nodes: EditorStructure): void;
  readOnly?: boolean;
}

export function TemplateContentEditor({ value, onChange, readOnly = false }: TemplateContentEditorProps) {
  const editor = useMemo(() => withSections(withHistory(withReact(createEditor()))), []);
  const [initial] = useState(() => value as unknown as Descendant[]);
  const renderElement = useCallback((p: RenderElementProps) => <Element {...p} />, []);
  const renderLeaf = useCallback((p: RenderLeafProps) => <Leaf {...p} />, []);
  return (
    <div className="rounded-md border border-gray-200 dark:border-gray-700" data-testid="template-content-editor">
      <Slate
        editor={editor}
        initialValue={initial}
        onValueChange={(nodes) => onChange(nodes as unknown as EditorStructure)}
      >
        {!readOnly && <Toolbar />}
        <Editable
          readOnly={readOnly}
          renderElement={renderElement}
          renderLeaf={renderLeaf}
          placeholder="Start typing your template..."
          className="min-h-[500px] max-h-[600px] overflow-y-auto p-4 text-sm outline-none"
        />
      </Slate>
      {/* Only the section titles are stored: say so where the typing happens. */}
      <p className="flex items-start gap-2 border-t border-gray-200 px-3 py-2 text-xs text-gray-500 dark:border-gray-700" data-testid="template-kept-note">
        <Info className="mt-0.5 h-3.5 w-3.5 shrink-0" />
        Only the section titles are saved with the template. Text under a section and the report title and subtitle are not kept.
      </p>
    </div>
  );
}
