import { describe, expect, it, vi } from 'vitest';
import {
  convertSlateToBackendFormat,
  convertStructureToSlate,
  createSlateStructureFromSections,
  defaultTemplateStructure,
  type EditorStructure,
} from './templateStructure';

const ids = (s: EditorStructure) => s.map((e) => e.id);
const titles = (s: EditorStructure) => s.slice(1).map((e) => (e.children[0] as { children: { text: string }[] }).children[0].text);

describe('convertStructureToSlate', () => {
  it('sections as comma text: trimmed, empty parts dropped, ids lower-cased', () => {
    const s = convertStructureToSlate({ sections: ' History ,  Clinical  Notes,, Impression ' });
    expect(ids(s)).toEqual(['reportHeader', 'history', 'clinical_notes', 'impression']);
    expect(titles(s)).toEqual(['History', 'Clinical  Notes', 'Impression']);
    expect(s[0].children.map((c) => (c as { type: string }).type)).toEqual(['reportTitle', 'reportSubTitle']);
    expect(s[1].children[1]).toEqual({ type: 'p', children: [{ text: '' }] });
  });

  it('sections as a list', () => {
    expect(ids(convertStructureToSlate({ sections: ['Findings', 'Final  Impression'] }))).toEqual([
      'reportHeader',
      'findings',
      'final_impression',
    ]);
  });

  it('editor nodes pass unchanged; a member without children gets an empty leaf', () => {
    const tree = [{ type: 'section', id: 'a', children: [{ text: 'x' }] }];
    expect(convertStructureToSlate(tree)).toBe(tree);
    const fixed = convertStructureToSlate([{ type: 'section', id: 'a', children: [{ text: '' }] }, { id: 'b' }]);
    expect(fixed[1]).toEqual({ id: 'b', type: 'section', children: [{ text: '' }] });
    const noId = convertStructureToSlate([{ children: [] }]);
    expect(noId[0].id).toMatch(/^section-[0-9a-z]{1,9}$/);
  });

  it.each([[[{ type: 'section', children: [] }, 'text']], [null], [42], [{ other: true }], ['History']])(
    'falls back to the default structure for %j',
    (input) => {
      const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
      expect(convertStructureToSlate(input)).toEqual(defaultTemplateStructure());
      expect(warn).toHaveBeenCalledWith('Invalid template structure format from backend, using empty template');
      warn.mockRestore();
    },
  );

  it('default structure', () => {
    const d = defaultTemplateStructure();
    expect(ids(d)).toEqual(['reportHeader', 'history', 'protocol', 'observations', 'impression', 'advice']);
    expect((d[0].children[0] as { children: { text: string }[] }).children[0].text).toBe('New Template');
    expect(titles(d)).toEqual(['History', 'Protocol', 'Observations', 'Impression', 'Advice']);
  });
});

describe('convertSlateToBackendFormat', () => {
  const FIVE = ['History', 'Protocol', 'Observations', 'Impression', 'Advice'];
  const section = (id: string, ...titleLeaves: string[]) => ({
    type: 'section',
    id,
    children: [{ type: 'sectionTitle', children: titleLeaves.map((text) => ({ text })) }, { type: 'p', children: [{ text: 'body text' }] }],
  });

  it.each<[string, EditorStructure, string[]]>([
    ['round trip', createSlateStructureFromSections(['Findings', 'Impression']), ['Findings', 'Impression']],
    ['header only', createSlateStructureFromSections([]), FIVE],
    ['empty titles only', [section('a', ''), section('b', '   ')], FIVE],
    ['leaves joined and trimmed', [section('a', ' Clinical ', '', 'Notes ')], ['Clinical Notes']],
    ['header section is skipped even with a title', [section('reportHeader', 'Title'), section('x', 'X')], ['X']],
    ['non-section kinds are skipped', [{ type: 'p', children: [{ type: 'sectionTitle', children: [{ text: 'No' }] }] }], FIVE],
  ])('%s', (_n, tree, expected) => {
    expect(convertSlateToBackendFormat(tree)).toEqual({ sections: expected });
  });
});
