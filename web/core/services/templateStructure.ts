// Section structure of templates: the back-end keeps a list of section names, the editor a tree.

export interface TextLeaf {
  text: string;
  [mark: string]: unknown;
}

export interface EditorElement {
  type: string;
  id?: string;
  children: Array<EditorElement | TextLeaf>;
  [key: string]: unknown;
}

export type EditorStructure = EditorElement[];

export interface BackendStructure {
  sections: string[];
}

const DEFAULT_SECTION_NAMES = ['History', 'Protocol', 'Observations', 'Impression', 'Advice'];

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

export function isEditorStructure(value: unknown): value is EditorStructure {
  return Array.isArray(value) && value.every((m) => isObject(m) && 'type' in m && Array.isArray(m.children));
}

const paragraph = (): EditorElement => ({ type: 'p', children: [{ text: '' }] });

function headerSection(title: string): EditorElement {
  return {
    type: 'section',
    id: 'reportHeader',
    children: [
      { type: 'reportTitle', children: [{ text: title }] },
      { type: 'reportSubTitle', children: [{ text: '' }] },
    ],
  };
}

function namedSection(id: string, name: string): EditorElement {
  return { type: 'section', id, children: [{ type: 'sectionTitle', children: [{ text: name }] }, paragraph()] };
}

export function defaultTemplateStructure(title = 'New Template'): EditorStructure {
  return [
    headerSection(title),
    ...DEFAULT_SECTION_NAMES.map((name) => namedSection(name.toLowerCase(), name)),
  ];
}

export function createSlateStructureFromSections(sections: string[]): EditorStructure {
  return [headerSection(''), ...sections.map((name) => namedSection(name.toLowerCase().replace(/\s+/g, '_'), name))];
}

const randomSectionId = () => 'section-' + Math.random().toString(36).slice(2, 11);

export function convertStructureToSlate(structure: unknown): EditorStructure {
  if (isEditorStructure(structure)) return structure;
  if (isObject(structure) && typeof structure.sections === 'string') {
    const names = structure.sections.split(',').map((s) => s.trim()).filter((s) => s !== '');
    return createSlateStructureFromSections(names);
  }
  if (isObject(structure) && Array.isArray(structure.sections)) {
    return createSlateStructureFromSections(structure.sections.map(String));
  }
  if (Array.isArray(structure)) {
    const mapped = structure.map((m) =>
      isObject(m)
        ? {
            ...m,
            id: typeof m.id === 'string' && m.id ? m.id : randomSectionId(),
            type: typeof m.type === 'string' && m.type ? m.type : 'section',
            children: Array.isArray(m.children) ? m.children : [{ text: '' }],
          }
        : m,
    );
    if (isEditorStructure(mapped)) return mapped;
  }
  console.warn('Invalid template structure format from backend, using empty template');
  return defaultTemplateStructure();
}

const leafText = (node: unknown): string =>
  isObject(node) && typeof node.text === 'string' && node.text !== '' ? node.text : '';

export function convertSlateToBackendFormat(structure: EditorStructure): BackendStructure {
  const names: string[] = [];
  for (const el of Array.isArray(structure) ? structure : []) {
    if (!isObject(el) || el.type !== 'section' || el.id === 'reportHeader') continue;
    if (!Array.isArray(el.children) || el.children.length === 0) continue;
    const title = el.children.find((c) => isObject(c) && c.type === 'sectionTitle') as EditorElement | undefined;
    if (!title || !Array.isArray(title.children)) continue;
    const name = title.children.map(leafText).filter((t) => t !== '').join('').trim();
    if (name) names.push(name);
  }
  return { sections: names.length ? names : [...DEFAULT_SECTION_NAMES] };
}
