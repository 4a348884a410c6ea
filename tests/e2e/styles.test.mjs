// The style sheet in the real executable's WebKit, on the embedded page: design tokens, the
// see-through page in both themes, the embedded fonts and the animation classes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, stopApp } from './harness.mjs';

let app;
before(async () => {
  app = await startApp();
});
after(async () => app && stopApp(app));

test('tokens on the root element, a transparent page in both themes', async () => {
  const r = await app.exec(`
    const root = document.documentElement;
    const token = (n) => getComputedStyle(root).getPropertyValue(n).trim();
    const bg = (el) => getComputedStyle(el).backgroundColor;
    const out = { bg: token('--quor-bg'), text: token('--quor-text'), font: token('--quor-font') };
    out.light = [bg(root), bg(document.body), bg(document.getElementById('root'))];
    root.classList.add('dark');
    out.dark = [bg(root), bg(document.body), bg(document.getElementById('root'))];
    out.darkText = getComputedStyle(document.body).color;
    root.classList.remove('dark');
    out.lightText = getComputedStyle(document.body).color;
    return out;`);
  assert.equal(r.bg, '#07070c');
  assert.equal(r.text, '#edeef4');
  assert.match(r.font, /Schibsted Grotesk/);
  const clear = 'rgba(0, 0, 0, 0)';
  assert.deepEqual(r.light, [clear, clear, clear]);
  assert.deepEqual(r.dark, [clear, clear, clear]);
  assert.notEqual(r.darkText, r.lightText);
});

test('the embedded fonts load in WebKit', async () => {
  const loads = await app.execAsync(`
    const done = arguments[arguments.length - 1];
    const cases = ['400 16px "Schibsted Grotesk"', '600 16px "Schibsted Grotesk"',
      '400 16px "IBM Plex Mono"', '500 16px "IBM Plex Mono"', '600 16px "IBM Plex Mono"'];
    Promise.all(cases.map((f) => document.fonts.load(f, 'Quorel').then((faces) =>
      [f, faces.length > 0 && faces.every((x) => x.status === 'loaded') && document.fonts.check(f, 'Quorel')])))
      .then(done, (e) => done(String(e)));`);
  for (const [font, ok] of loads) assert.ok(ok, font);
});

test('animation classes carry their keyframes and timing', async () => {
  const r = await app.exec(`
    const make = (cls) => { const d = document.createElement('div'); d.className = cls; document.body.appendChild(d); return d; };
    const read = (d) => { const s = getComputedStyle(d); return [s.animationName, s.animationDuration, s.animationIterationCount]; };
    return { fade: read(make('animate-fade-in')), spin: read(make('animate-spin')) };`);
  assert.deepEqual(r.fade, ['fadeIn', '0.2s', '1']);
  assert.deepEqual(r.spin, ['spin', '1s', 'infinite']);
});
