// Public face of web/core/sections: what other folders import from here.
export * from './sections';
