import { describe, expect, it, vi } from 'vitest';
import type { User } from '../auth/user';
import { failureText, profileSaver } from './profileRules';

describe('settings failures', () => {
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
