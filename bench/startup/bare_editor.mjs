// The typing benchmark's second floor, bundled from the installed react, slate, slate-history and
// slate-react and run in the main window's page: the library's own Editable holding the value the
// report editor shows, its lines and marks drawn as the same elements with the same classes and
// styles, and nothing else (no plugins of ours, no toolbar, no store, no chunking).
import { createElement as h } from 'react';
import { createRoot } from 'react-dom/client';
import { createEditor } from 'slate';
import { withHistory } from 'slate-history';
import { Editable, Slate, withReact } from 'slate-react';

const camel = (prop) => prop.replace(/-([a-z])/g, (_, c) => c.toUpperCase());
const shapeOf = (el) => ({
  tag: el.localName,
  className: el.getAttribute('class') || undefined,
  style: Object.fromEntries([...el.style].map((prop) => [camel(prop), el.style.getPropertyValue(prop)])),
});

// Read back from the report editor's DOM: a line per element, each leaf with the elements its marks
// wrap it in, outermost first. Kept as a string so that Slate merges equal neighbours as it would.
function valueOf(root) {
  return [...root.querySelectorAll('[data-slate-node="element"]')].map((el) => ({
    type: 'line',
    ...shapeOf(el),
    children: [...el.querySelectorAll('[data-slate-leaf]')].map((leaf) => {
      const wrap = [];
      for (let n = leaf.firstElementChild; n && !n.hasAttribute('data-slate-string') && !n.hasAttribute('data-slate-zero-width'); n = n.firstElementChild)
        wrap.push(shapeOf(n));
      const text = leaf.querySelector('[data-slate-string]')?.textContent ?? '';
      return wrap.length ? { text, wrap: JSON.stringify(wrap) } : { text };
    }),
  }));
}

const renderElement = ({ attributes, children, element }) => h(element.tag, { ...attributes, className: element.className, style: element.style }, children);

const wraps = new Map();
const renderLeaf = ({ attributes, children, leaf }) => {
  if (!leaf.wrap) return h('span', attributes, children);
  if (!wraps.has(leaf.wrap)) wraps.set(leaf.wrap, JSON.parse(leaf.wrap));
  const inner = wraps.get(leaf.wrap).reduceRight((out, w) => h(w.tag, { className: w.className, style: w.style }, out), children);
  return h('span', attributes, inner);
};

/** Mounts the bare editor into `container`, with the value shown by the editor `source`. */
window.__mountBareEditor = (source, container, props) => {
  const editor = withHistory(withReact(createEditor()));
  createRoot(container).render(h(Slate, { editor, initialValue: valueOf(source) }, h(Editable, { ...props, renderElement, renderLeaf })));
};
