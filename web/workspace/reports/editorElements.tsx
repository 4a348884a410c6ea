// How the report editor draws its value: section headers, paragraphs, code, quotes, rules and
// the marks of a leaf; and the streamed text of a template switch, a row per line.
import { memo } from 'react';
import type { RenderElementProps, RenderLeafProps } from 'slate-react';
import { isSectionHeader } from '../../core/sections';
import { plainText, previewLines, type PreviewLine, type ReportElement } from './reportText';
import './slateTypes';

function ElementView({ attributes, children, element }: RenderElementProps) {
  const header = /^h[1-4]$/.test(element.type) || isSectionHeader(plainText(element as ReportElement));
  if (element.type === 'code')
    return (
      <pre {...attributes} className="my-2 rounded bg-slate-100 p-2 font-mono text-sm dark:bg-slate-800">
        <code>{children}</code>
      </pre>
    );
  if (element.type === 'blockquote')
    return (
      <blockquote {...attributes} className="my-2 border-l-4 border-slate-300 pl-3 italic text-slate-600 dark:text-slate-300">
        {children}
      </blockquote>
    );
  if (element.type === 'hr')
    return (
      <div {...attributes}>
        <hr className="my-3 border-slate-300 dark:border-slate-600" contentEditable={false} />
        {children}
      </div>
    );
  if (header)
    return (
      <div {...attributes} className="report-section-header" style={{ marginTop: 18, marginBottom: 4 }}>
        {children}
      </div>
    );
  return (
    <p {...attributes} style={{ marginBottom: 2 }}>
      {children}
    </p>
  );
}

function LeafView({ attributes, children, leaf }: RenderLeafProps) {
  let out = children;
  if (leaf.bold) out = <strong>{out}</strong>;
  if (leaf.italic) out = <em>{out}</em>;
  if (leaf.underline) out = <u>{out}</u>;
  if (leaf.code) out = <code className="rounded bg-slate-100 px-1 font-mono dark:bg-slate-800">{out}</code>;
  return <span {...attributes}>{out}</span>;
}

// Kept the same between renders: a new one makes the editor render every element again.
export const renderElement = (p: RenderElementProps) => <ElementView {...p} />;
export const renderLeaf = (p: RenderLeafProps) => <LeafView {...p} />;

const PreviewRow = memo(function PreviewRow({ className, html }: PreviewLine) {
  return <div className={className || undefined} dangerouslySetInnerHTML={{ __html: html }} />;
});

/** The streamed text, a row per line: a frame's flush renders only the lines it changed. */
export function StreamingPreview({ text }: { text: string }) {
  return (
    <div data-streaming-preview className="styled-report-content absolute inset-0 overflow-auto bg-white px-6 py-4 dark:bg-slate-900">
      {previewLines(text).map((line, i) => (
        <PreviewRow key={i} className={line.className} html={line.html} />
      ))}
    </div>
  );
}
