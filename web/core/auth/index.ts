// Public face of web/core/auth: what other folders import from here.
export * from './authService';
export * from './createAuthService';
export * from './identity';
export * from './user';
