// Public face of web/core/stores: what other folders import from here.
export * from './appStore';
export * from './authStore';
export * from './createAuthStore';
