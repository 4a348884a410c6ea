// Public face of web/core/analytics: what other folders import from here.
export * from './analyticsService';
