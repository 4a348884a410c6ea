// "quor_has_account" marks a computer on which someone has signed in; a signed-out window then
// opens the sign-in screen instead of the onboarding journey.
import { readStorage, writeStorage } from '../core/lib/storage';

export const HAS_ACCOUNT_KEY = 'quor_has_account';
export const JOURNEY_KEY = 'quor_journey_v1';
export const MIC_PERMISSION_ASKED_KEY = 'microphone_permission_requested';

export const hasAccountMark = () => readStorage(HAS_ACCOUNT_KEY) === '1';
export const setAccountMark = () => writeStorage(HAS_ACCOUNT_KEY, '1');

export function signedOutEntryRoute(): '/auth' | '/onboarding' {
  return hasAccountMark() ? '/auth' : '/onboarding';
}
