// Card text as markdown (GitHub flavour: paragraphs, bold, italic, line breaks, lists), built as
// React elements from the lexer's tokens. Raw HTML in the text is shown as text, never as markup.
import { Fragment, type ReactNode } from 'react';
import { marked, type Token, type Tokens } from 'marked';

/** Two literal "\n" in a row make a blank line; a single one a line break. */
export const unescapeCardText = (text: string) => text.replace(/\\n\\n/g, '\n\n').replace(/\\n/g, '\n');

function inline(tokens: Token[] | undefined): ReactNode[] {
  return (tokens ?? []).map((t, i) => {
    switch (t.type) {
      case 'strong':
        return <strong key={i}>{inline((t as Tokens.Strong).tokens)}</strong>;
      case 'em':
        return <em key={i}>{inline((t as Tokens.Em).tokens)}</em>;
      case 'del':
        return <del key={i}>{inline((t as Tokens.Del).tokens)}</del>;
      case 'codespan':
        return <code key={i}>{(t as Tokens.Codespan).text}</code>;
      case 'br':
        return <br key={i} />;
      case 'text': {
        const inner = (t as Tokens.Text).tokens;
        return <Fragment key={i}>{inner ? inline(inner) : t.raw}</Fragment>;
      }
      case 'escape':
        return <Fragment key={i}>{(t as Tokens.Escape).text}</Fragment>;
      default: {
        const inner = (t as { tokens?: Token[] }).tokens;
        return <Fragment key={i}>{inner ? inline(inner) : t.raw}</Fragment>;
      }
    }
  });
}

function blocks(tokens: Token[]): ReactNode[] {
  return tokens.map((t, i) => {
    switch (t.type) {
      case 'paragraph':
        return <p key={i}>{inline((t as Tokens.Paragraph).tokens)}</p>;
      case 'text': {
        const inner = (t as Tokens.Text).tokens;
        return <Fragment key={i}>{inner ? inline(inner) : t.raw}</Fragment>;
      }
      case 'list': {
        const l = t as Tokens.List;
        const items = l.items.map((it, j) => <li key={j}>{blocks(it.tokens)}</li>);
        return l.ordered ? <ol key={i}>{items}</ol> : <ul key={i}>{items}</ul>;
      }
      case 'space':
        return null;
      default: {
        const inner = (t as { tokens?: Token[] }).tokens;
        return <p key={i}>{inner ? inline(inner) : t.raw}</p>;
      }
    }
  });
}

export function CardMarkdown({ text, className }: { text: string; className?: string }) {
  if (!text) return null;
  return <div className={className}>{blocks(marked.lexer(unescapeCardText(text), { gfm: true, breaks: true }))}</div>;
}
