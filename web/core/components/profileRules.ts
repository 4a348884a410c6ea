// How the settings pages read a failure and save the signed-in user's profile.
import type { ProfileUpdate, User } from '../auth/user';

/** A failure's own text, else the section's fixed one. */
export const failureText = (err: unknown, fallback: string): string =>
  err instanceof Error && err.message ? err.message : typeof err === 'string' && err ? err : fallback;

/**
 * A change of the signed-in user's profile. The store quietly does nothing when no user is
 * held; here that is a failure, so the page never claims a save that did not happen.
 */
export const profileSaver =
  (state: () => { user: User | null; updateProfile(update: ProfileUpdate): Promise<void> }) =>
  async (update: ProfileUpdate): Promise<void> => {
    const { user, updateProfile } = state();
    if (!user) throw new Error('');
    await updateProfile(update);
  };
