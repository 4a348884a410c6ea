import { describe, expect, it } from 'vitest';
import { formFromUser, prefsWithDefaults, shownRegion } from './settingsRules';

describe('settings rules', () => {
  it.each<[string | undefined, string]>([
    ['EU', 'US'],
    ['IN', 'US'],
    ['US', 'US'],
    [undefined, 'US'],
  ])('a stored region %s is shown as %s', (region, shown) => {
    expect(shownRegion(region)).toBe(shown);
    expect(formFromUser({ name: 'A', email: 'a@x.test', specialization: 'CT', region }).region).toBe(shown);
  });

  it('fills missing writing-style answers with their defaults, one by one', () => {
    expect(prefsWithDefaults(undefined)).toEqual({ impression: 'standard', normals: 'standard', advice: 'include' });
    expect(prefsWithDefaults({ advice: 'omit' })).toEqual({ impression: 'standard', normals: 'standard', advice: 'omit' });
  });
});
