// The window's sign-in service over the identity handle and the API client.
import { apiClient } from '../services/apiClient';
import { createAuthService } from './createAuthService';
import { firebaseIdentity } from './identity';

export const authService = createAuthService({ identity: firebaseIdentity, api: apiClient });

export { convertBackendUserV2, normalizeReportDetailLevel } from './user';
export type { User, BackendUser, ProfileUpdate, SignupData, ReportPrefs, OnboardingProfile, Role } from './user';
