// Public face of web/core/lib: what other folders import from here.
export * from './dates';
export * from './errors';
export * from './mergeClassNames';
export * from './race';
export * from './storage';
