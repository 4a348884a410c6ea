// The fake host as one init script: the stand-in message handler of fakehost.js, then the real
// page library from shell/js with its placeholders filled as the shell fills them.
import { readFileSync } from 'node:fs';

const KEY = 'fake-host-key';
const LABEL = 'main';

const read = (rel) => readFileSync(new URL(rel, import.meta.url), 'utf8');

/** The script's text, read afresh so an edit of either file is picked up by the next run. */
export function fakeHostScript() {
  const fake = read('./fakehost.js').replaceAll('__FAKE_HOST_KEY__', KEY);
  const core = read('../../shell/js/core.js').replaceAll('__HOST_KEY__', KEY).replaceAll('__HOST_LABEL__', LABEL);
  return `${fake}\n${core}`;
}

/** Puts the fake host into every document the page loads from now on. */
export function installFakeHost(page) {
  return page.addInitScript({ content: fakeHostScript() });
}
