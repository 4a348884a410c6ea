// The style sheet in the real executable's WebKit, on the embedded page: the page shell, design
// tokens, the see-through page in both themes, the embedded fonts, the animation classes, and
// the floater's clear pixels as the screen shows them.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { currentDisplay, paintProbePill, screenRgb, startApp, stopApp, switchToCollapsedFloater, waitFor } from './harness.mjs';

let app;
before(async () => {
  app = await startApp();
});
after(async () => app && stopApp(app));

test('the page shell as WebKit loaded it: head in order, one root element, the hashed tag ran', async () => {
  const r = await app.exec(`
    const head = [...document.head.children].map((e) => e.tagName.toLowerCase() +
      (e.getAttribute('rel') ? ':' + e.getAttribute('rel') : '') +
      (e.getAttribute('type') ? ':' + e.getAttribute('type') : ''));
    const script = document.querySelector('script[type=module]');
    const sheet = document.querySelector('link[rel=stylesheet]');
    return {
      doctype: document.doctype && document.doctype.name,
      lang: document.documentElement.lang,
      charset: document.characterSet,
      title: document.title,
      viewport: document.querySelector('meta[name=viewport]')?.content,
      icon: document.querySelector('link[rel=icon]')?.type,
      head,
      script: [new URL(script.src).pathname.replace(/-[^.]+\.js$/, '.js'), script.hasAttribute('crossorigin')],
      sheet: [new URL(sheet.href).pathname.replace(/-[^.]+\.css$/, '.css'), sheet.hasAttribute('crossorigin')],
      body: [...document.body.children].filter((e) => e.tagName !== 'SCRIPT').map((e) => e.id),
      clarity: typeof window.clarity,
    };`);
  assert.deepEqual(
    { ...r, head: r.head.filter((h) => !h.startsWith('style') && h !== 'script') },
    {
      doctype: 'html',
      lang: 'en',
      charset: 'UTF-8',
      title: 'Quorel',
      viewport: 'width=device-width, initial-scale=1.0',
      icon: 'image/svg+xml',
      // The analytics tag's own script element (refused by the policy) is left out.
      head: ['meta', 'link:icon:image/svg+xml', 'meta', 'title', 'script:text/javascript', 'script:module', 'link:stylesheet'],
      script: ['/assets/index.js', true],
      sheet: ['/assets/index.css', true],
      body: ['root'],
      clarity: 'function',
    },
  );
});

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
  assert.equal(r.lightText, 'rgb(17, 24, 39)');
  assert.equal(r.darkText, 'rgb(243, 244, 246)');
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

// The screen as the X server shows it: RGB bytes of the root window.
function captureScreen() {
  const raw = screenRgb();
  return { at: (x, y) => [...raw.subarray((y * 1920 + x) * 3, (y * 1920 + x) * 3 + 3)] };
}

// Share of the pixels of a rectangle that are pure green (the probe under the floater), pure
// black (what an uncomposited see-through pixel turns into) or anything else (painted).
function tally(shot, { x, y, width, height }) {
  let green = 0, black = 0, other = 0;
  for (let j = y; j < y + height; j += 2) {
    for (let i = x; i < x + width; i += 2) {
      const [r, g, b] = shot.at(i, j);
      if (r < 8 && g > 150 && b < 8) green += 1;
      else if (r < 4 && g < 4 && b < 4) black += 1;
      else other += 1;
    }
  }
  const n = green + black + other;
  return { green: green / n, black: black / n, painted: other / n };
}

test('the floater shows the window under it through every pixel its page leaves clear, composited or not', async () => {
  const [mainHandle] = await app.handles();
  // The main window covers the screen in one known colour, so what lies under the floater is known.
  await app.cmd('POST', '/window/rect', { x: 0, y: 0, width: 1920, height: 1080 });
  await app.exec(`const d = document.createElement('div');
    d.style.cssText = 'position:fixed;inset:0;background:rgb(0,200,0);z-index:2147483647';
    document.body.appendChild(d);`);
  assert.deepEqual(await app.invoke('open_floater_window', { expand: false }), { ok: true, value: null });
  await switchToCollapsedFloater(app, mainHandle);
  // What the page paints, whoever is signed in: a rounded pill with clear corners around it.
  await paintProbePill(app, 'rgb(200,0,200)');

  const settle = () => new Promise((r) => setTimeout(r, 1500));
  const expectSeeThrough = async (what) => {
    await settle();
    const t = tally(captureScreen(), await app.rect());
    assert.ok(t.black < 0.02, `${what}: ${Math.round(t.black * 100)}% of the pill's window is black`);
    assert.ok(t.green > 0.05, `${what}: the window under the pill shows through its clear corners`);
    assert.ok(t.painted > 0.5, `${what}: the pill itself is painted`);
  };
  const expectReportModeSeeThrough = async (what) => {
    assert.deepEqual(await app.invoke('set_floater_report_mode', { enabled: true }), { ok: true, value: null });
    await waitFor(async () => (await app.rect()).width === 1920, { what: 'report mode' });
    await settle();
    const t = tally(captureScreen(), { x: 0, y: 0, width: 1920, height: 1080 });
    assert.ok(t.black < 0.02, `${what}: ${Math.round(t.black * 100)}% of the screen is black in report mode`);
    assert.ok(t.green > 0.5, `${what}: the main window shows around the report panel`);
    assert.deepEqual(await app.invoke('toggle_floater', { expanded: false }), { ok: true, value: null });
    await waitFor(async () => (await app.rect()).width === 330, { what: 'the pill again' });
  };

  await expectSeeThrough('no compositing manager');
  await expectReportModeSeeThrough('no compositing manager');
  const compositor = spawn('xcompmgr', [], { env: { ...process.env, DISPLAY: currentDisplay() }, stdio: 'ignore' });
  try {
    await expectSeeThrough('with xcompmgr');
    await expectReportModeSeeThrough('with xcompmgr');
  } finally {
    compositor.kill();
  }
  // The compositing manager gone again: the window is cut to its page once more.
  await expectSeeThrough('after xcompmgr ended');
  await app.switchTo(mainHandle);
});
