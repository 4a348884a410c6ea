import { describe, expect, it } from 'vitest';
import { formFromUser, prefsWithDefaults, regionOptions, shownRegion } from './settingsRules';

describe('settings rules', () => {
  it.each<[string | undefined, string, string]>([
    ['EU', 'EU', 'European Union'],
    ['IN', 'IN', 'India'],
    ['US', 'US', 'United States'],
    [undefined, 'US', 'United States'],
    ['', 'US', 'United States'],
    ['APAC', 'APAC', 'APAC'],
  ])('a stored region %s is shown as it is (%s, "%s")', (region, shown, label) => {
    expect(shownRegion(region)).toBe(shown);
    expect(formFromUser({ name: 'A', email: 'a@x.test', specialization: 'CT', region }).region).toBe(shown);
    expect(regionOptions(shown).find((o) => o.value === shown)?.label).toBe(label);
  });

  it('fills missing writing-style answers with their defaults, one by one', () => {
    expect(prefsWithDefaults(undefined)).toEqual({ impression: 'standard', normals: 'standard', advice: 'include' });
    expect(prefsWithDefaults({ advice: 'omit' })).toEqual({ impression: 'standard', normals: 'standard', advice: 'omit' });
  });
});
