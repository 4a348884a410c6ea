import { describe, expect, it } from 'vitest';
import { groupStudies } from './studyGroups';

const S = (id: number, study_name: string, modality: string) => ({ id, study_name, modality });
const catalogue = [S(1, 'MRI Brain', 'MRI'), S(2, 'CT Chest', 'CT'), S(3, 'USG Abdomen', 'USG'), S(4, 'X-Ray Chest', 'XRAY'), S(5, 'Bone Scan', 'NM'), S(6, 'Mammo', 'MAMMO'), S(7, 'CT KUB', 'CT')];
const shape = (g: ReturnType<typeof groupStudies>) => g.map((x) => [x.modality, x.studies.map((s) => s.id)]);

describe('groupStudies', () => {
  it.each([
    ['', [['XRAY', [4]], ['CT', [2, 7]], ['MRI', [1]], ['NM', [5]], ['USG', [3]]]],
    ['chest', [['XRAY', [4]], ['CT', [2]]]],
    ['ct', [['CT', [2, 7]]]],
    ['mammo', []],
    ['nothing', []],
  ])('search %j', (search, want) => {
    expect(shape(groupStudies(catalogue, search))).toEqual(want);
  });
});
