// Debian's Chromium as the browser tests and the image build launch it: headless, no GPU, and
// nothing of its own on the network (no QUIC, no background or component traffic).
export const CHROMIUM_PATH = '/usr/bin/chromium';

export const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];
