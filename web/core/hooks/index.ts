// Public face of web/core/hooks: what other folders import from here.
export * from './useConnectivity';
export * from './useCurrentRole';
export * from './useFloaterWindow';
export * from './usePointerFollow';
export * from './useWindowDrag';
