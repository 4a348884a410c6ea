import { describe, expect, it } from 'vitest';
import { physicianSearchFields } from './PhysicianPicker';
import { matchingItems } from './SinglePicker';

const P = (id: number, name: string, sub_specialty: string | null) => ({ id, name, sub_specialty });
const physicians = [P(1, 'Dr. Lena Park', 'Neurology'), P(2, 'Dr. Omar Reyes', null), P(3, 'Dr. Priya Menon', 'Oncology')];

describe('matchingItems over physicians', () => {
  it.each([
    ['', [1, 2, 3]],
    ['   ', [1, 2, 3]],
    ['NEURO', [1]],
    ['  park ', [1]],
    ['logy', [1, 3]],
    ['dr.', [1, 2, 3]],
    ['null', []],
    ['cardiology', []],
  ])('search %j', (search, want) => {
    expect(matchingItems(physicians, search, physicianSearchFields).map((p) => p.id)).toEqual(want);
  });
});
