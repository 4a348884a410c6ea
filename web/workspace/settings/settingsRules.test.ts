import { describe, expect, it, vi } from 'vitest';
import type { User } from '../../core/auth';
import { failureText, formFromUser, prefsWithDefaults, profileSaver, shownRegion } from './settingsRules';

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

  it.each<[unknown, string]>([
    [new Error('Invalid report_detail_level'), 'Invalid report_detail_level'],
    [new Error(''), 'Failed'],
    ['plain text', 'plain text'],
    [null, 'Failed'],
  ])('failureText(%o)', (err, text) => expect(failureText(err, 'Failed')).toBe(text));
});

describe('profile saves from the settings page', () => {
  it('fail with no user signed in, so no saved notice is shown; pass the update on otherwise', async () => {
    const updateProfile = vi.fn(async () => {});
    const state = { user: null as User | null, updateProfile };
    const save = profileSaver(() => state);
    const failed = await save({ reportDetailLevel: 'enhanced' }).catch((err: unknown) => err);
    expect(failureText(failed, 'Failed to update report detail level')).toBe('Failed to update report detail level');
    expect(updateProfile).not.toHaveBeenCalled();
    state.user = { id: 'u', name: 'A', email: '', specialization: '', role: 'radiologist', reportDetailLevel: 'simple', createdAt: '', updatedAt: '' };
    await save({ reportDetailLevel: 'enhanced' });
    expect(updateProfile).toHaveBeenCalledWith({ reportDetailLevel: 'enhanced' });
  });
});
