// The floater's validator is the one service of web/core/validation (the workspace uses it too).
export { createValidatorService, validatorService, type ValidatorService } from '../../core/validation';
