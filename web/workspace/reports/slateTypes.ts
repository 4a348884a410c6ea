// The report editor's node shapes, told to the rich-text editor's types.
import type { BaseEditor } from 'slate';
import type { HistoryEditor } from 'slate-history';
import type { ReactEditor } from 'slate-react';
import type { ReportElement, ReportLeaf } from './reportText';

declare module 'slate' {
  interface CustomTypes {
    Editor: BaseEditor & ReactEditor & HistoryEditor;
    Element: ReportElement;
    Text: ReportLeaf;
  }
}
