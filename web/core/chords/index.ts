// Public face of web/core/chords: what other folders import from here.
export * from './chords';
export * from './chordSetting';
export * from './registration';
