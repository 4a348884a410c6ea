// From a key pressed on the X server (xdotool) to the host's event in a page handler, for the
// Alt-key hook ("floater-option-tap"). Prints the median over the taps.
// Usage: node bench/startup/key_latency.mjs [taps]   (needs a build; starts Xvfb when no DISPLAY)
import { startApp, stopApp, xkey } from '../../tests/e2e/harness.mjs';

const taps = Number(process.argv[2] || 20);
const app = await startApp();
try {
  await app.execAsync(
    `const done = arguments[arguments.length - 1];
     window.__taps = [];
     window.__HOST__.event.listen('floater-option-tap', () =>
       window.__taps.push(performance.timeOrigin + performance.now())).then(() => done(true));`,
  );
  const latencies = [];
  for (let i = 0; i < taps; i += 1) {
    const before = await app.exec('return window.__taps.length');
    const sent = performance.timeOrigin + performance.now();
    await xkey('alt');
    for (let wait = 0; wait < 100; wait += 1) {
      const at = await app.exec('return window.__taps[arguments[0]] ?? null', [before]);
      if (at !== null) {
        latencies.push(at - sent);
        break;
      }
    }
  }
  latencies.sort((a, b) => a - b);
  console.log(`xdotool Alt tap to page handler: median ${latencies[latencies.length >> 1].toFixed(1)} ms ` +
    `over ${latencies.length} taps (includes starting xdotool)`);
} finally {
  await stopApp(app);
}
