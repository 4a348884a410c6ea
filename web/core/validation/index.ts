// Public face of web/core/validation: what other folders import from here.
export * from './validatorService';
