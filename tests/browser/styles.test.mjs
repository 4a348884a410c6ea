// The style sheet in a real Chromium: tokens, themes, fonts, animations and the floater's
// component looks, over a fixture page built by vite from the real sheet and config.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import tailwindcss from 'tailwindcss';
import autoprefixer from 'autoprefixer';
import tailwindConfig from '../../tailwind.config.js';
import { launch, offLoopback, serve, tempDir } from './fixtures/styles/harness.mjs';
import { difference } from './fixtures/png.mjs';

const fixture = fileURLToPath(new URL('./fixtures/styles/', import.meta.url));

let outDir;
let server;
let browser;
let page;

before(async () => {
  outDir = tempDir('quorel-styles-fixture-');
  await build({
    root: fixture,
    configFile: false,
    logLevel: 'error',
    // The floater's images (the panel's shadow), served as the app serves them.
    publicDir: fileURLToPath(new URL('../../web/public/', import.meta.url)),
    css: {
      postcss: {
        plugins: [
          tailwindcss({ ...tailwindConfig, content: [...tailwindConfig.content, `${fixture}*.html`] }),
          autoprefixer(),
        ],
      },
    },
    build: { outDir, emptyOutDir: true, assetsInlineLimit: 0 },
  });
  server = await serve(outDir);
  browser = await launch();
  page = browser.page;
  await page.goto(`${server.origin}/`, { waitUntil: 'load' });
});

after(async () => {
  await browser?.close();
  await server?.close();
  if (outDir) rmSync(outDir, { recursive: true, force: true });
});

const style = (selector, prop, pseudo = null) =>
  page.evaluate(
    ([s, p, ps]) => getComputedStyle(document.querySelector(s), ps).getPropertyValue(p).trim(),
    [selector, prop, pseudo],
  );

const setDark = (on) =>
  page.evaluate((dark) => document.documentElement.classList.toggle('dark', dark), on);

// Runs `body(page, scale)` at 1x and in a second browser at 2x, each in a 1640 x 960 viewport.
async function atBothScales(body) {
  const hiDpi = await launch({ scale: 2 });
  try {
    await hiDpi.page.goto(`${server.origin}/`, { waitUntil: 'load' });
    for (const [scale, p] of [[1, page], [2, hiDpi.page]]) {
      const viewport = p.viewportSize();
      await p.setViewportSize({ width: 1640, height: 960 });
      await body(p, scale);
      await p.setViewportSize(viewport);
    }
  } finally {
    await hiDpi.close();
  }
}

describe('tokens and themes', () => {
  // The built sheet is minified, so a token is compared by what it computes to in a
  // property, against the same value written out.
  const resolves = (prop, token, literal) =>
    page.evaluate(
      ([p, t, l]) => {
        const probe = (value) => {
          const el = document.createElement('i');
          el.style.setProperty(p, value);
          document.body.append(el);
          const got = getComputedStyle(el).getPropertyValue(p);
          el.remove();
          return got;
        };
        return [probe(`var(${t})`), probe(l)];
      },
      [prop, token, literal],
    );

  test('floater tokens sit on the root element', async () => {
    const cases = [
      ['color', '--quor-bg', '#07070c'],
      ['color', '--quor-surface-solid', '#12131c'],
      ['color', '--quor-surface', 'rgba(20, 21, 31, 0.82)'],
      ['color', '--quor-line-2', 'rgba(255, 255, 255, 0.13)'],
      ['color', '--quor-text', '#edeef4'],
      ['color', '--quor-green', 'oklch(0.66 0.17 266)'],
      ['color', '--quor-green-dim', 'oklch(0.66 0.17 266 / 0.18)'],
      ['color', '--quor-red-dim', 'oklch(0.66 0.19 25 / 0.16)'],
      ['color', '--quor-amber', 'oklch(0.8 0.13 78)'],
      ['color', '--quor-accent', 'oklch(0.66 0.17 266)'],
      ['transition-timing-function', '--quor-ease', 'cubic-bezier(0.22, 1, 0.36, 1)'],
      ['font-family', '--quor-font', "'Schibsted Grotesk', 'Helvetica Neue', Arial, sans-serif"],
      ['font-family', '--quor-mono', "'IBM Plex Mono', ui-monospace, 'SF Mono', monospace"],
      ['background-image', '--quor-grad-dravik', 'linear-gradient(95deg, #5b8def 0%, #9b6ce0 48%, #e8654e 100%)'],
    ];
    for (const [prop, token, literal] of cases) {
      const [got, want] = await resolves(prop, token, literal);
      assert.ok(got !== '' && got === want, `${token}: ${got} vs ${want}`);
    }
  });

  test('the journey takes its accent from theme-dravik and its glow from data-act', async () => {
    const accent = (sel) =>
      page.evaluate((s) => {
        const el = document.createElement('i');
        el.style.color = 'var(--acc, var(--green))';
        document.querySelector(s).append(el);
        const got = getComputedStyle(el).color;
        el.remove();
        return got;
      }, sel);
    const [dravik] = await resolves('color', '--quor-green', 'oklch(0.66 0.17 266)');
    assert.equal(await accent('#journey'), dravik);
    assert.equal(await accent('#quor-journey'), (await resolves('color', '--quor-bg', 'oklch(0.74 0.15 150)'))[1]);
    assert.equal(await style('#journey', '--hue'), '266');
    const acts = await page.evaluate(() => {
      const host = document.getElementById('quor-journey');
      return ['1', '2', '3', '4', '5', '6'].map((act) => {
        const el = document.createElement('div');
        el.className = 'journey';
        el.dataset.act = act;
        host.append(el);
        const cs = getComputedStyle(el);
        const got = [Number(cs.getPropertyValue('--warmth')), Number(cs.getPropertyValue('--intensity'))];
        el.remove();
        return got;
      });
    });
    assert.deepEqual(acts, [
      [0.1, 0.05],
      [0.35, 0.3],
      [0.5, 0.16],
      [0.5, 0.28],
      [0.7, 0.4],
      [0.4, 0.18],
    ]);
  });

  test('html, body and #root stay see-through in both themes; body text follows the theme', async () => {
    for (const [dark, text, twFill] of [
      [false, 'rgb(17, 24, 39)', 'rgb(61, 135, 255)'],
      [true, 'rgb(243, 244, 246)', 'rgb(11, 15, 25)'],
    ]) {
      await setDark(dark);
      for (const el of ['html', 'body', '#root']) {
        assert.equal(await style(el, 'background-color'), 'rgba(0, 0, 0, 0)', `${el} dark=${dark}`);
      }
      assert.equal(await style('body', 'color'), text, `body text dark=${dark}`);
      // dark: utilities apply under the root's "dark" class
      assert.equal(await style('#tw-dark', 'background-color'), twFill, `utility dark=${dark}`);
    }
    await setDark(false);
  });
});

describe('fonts', () => {
  test('Schibsted Grotesk and IBM Plex Mono load from our own origin', async () => {
    const loads = await page.evaluate(async () => {
      const cases = [
        ['400 16px "Schibsted Grotesk"', 'Quorel'],
        ['600 16px "Schibsted Grotesk"', 'ŁĄ'],
        ['400 16px "IBM Plex Mono"', 'mono'],
        ['500 16px "IBM Plex Mono"', 'mono'],
        ['600 16px "IBM Plex Mono"', 'mono'],
        ['400 16px "IBM Plex Mono"', 'Ạ'],
        ['500 16px "IBM Plex Mono"', 'Ạ'],
        ['600 16px "IBM Plex Mono"', 'Ạ'],
        ['500 16px "IBM Plex Mono"', 'Ж'],
      ];
      const out = [];
      for (const [font, text] of cases) {
        const faces = await document.fonts.load(font, text);
        out.push({
          font,
          text,
          faces: faces.map((f) => f.status),
          check: document.fonts.check(font, text),
        });
      }
      return out;
    });
    for (const { font, text, faces, check } of loads) {
      assert.ok(faces.length > 0 && faces.every((s) => s === 'loaded'), `${font} "${text}" faces: ${faces}`);
      assert.ok(check, `${font} "${text}" check`);
    }
    const fontFiles = browser.requests.filter((u) => u.endsWith('.woff2'));
    assert.ok(fontFiles.length >= 4, `font files fetched: ${fontFiles.length}`);
    assert.deepEqual(offLoopback(browser.requests), []);
  });
});

describe('animations', () => {
  test('animation classes run the named keyframes with their timing', async () => {
    const cases = [
      ['#fade', 'fadeIn', '0.2s', 'ease-in-out', '1', 'none'],
      ['#overlay', 'fadeIn', '0.2s', 'ease-out', '1', 'none'],
      ['#spinner', 'spin', '0.8s', 'linear', 'infinite', 'none'],
      ['#rec-dot', 'pulseSoft', '1.5s', 'ease-in-out', 'infinite', 'none'],
      ['#progressive', 'fadeInSlide', '0.3s', 'ease-out', '1', 'none'],
      ['#tw-slide', 'slide-out-right', '0.3s', 'ease-out', '1', 'forwards'],
    ];
    for (const [sel, name, duration, timing, count, fill] of cases) {
      assert.deepEqual(
        [
          await style(sel, 'animation-name'),
          await style(sel, 'animation-duration'),
          await style(sel, 'animation-timing-function'),
          await style(sel, 'animation-iteration-count'),
          await style(sel, 'animation-fill-mode'),
        ],
        [name, duration, timing, count, fill],
        sel,
      );
    }
  });

  test('where a keyframe name is defined twice the later set is in force', async () => {
    const frames = await page.evaluate(() => {
      const first = (sel) => {
        // Restart the animation so a finished one can still be read.
        const el = document.querySelector(sel);
        const cls = el.className;
        el.className = '';
        void el.offsetWidth;
        el.className = cls;
        const anim = el.getAnimations()[0];
        return anim.effect.getKeyframes().map((k) => ({ offset: k.offset, opacity: k.opacity, transform: k.transform }));
      };
      return { fade: first('#fade'), pulse: first('#rec-dot') };
    });
    assert.equal(frames.fade[0].transform, 'translateY(-4px)');
    assert.equal(Number(frames.fade[0].opacity), 0);
    assert.equal(Number(frames.pulse.find((k) => k.offset === 0.5).opacity), 0.7);
  });

  test('reduced motion ends the journey animations at once; the floater keeps its own', async () => {
    await page.emulateMedia({ reducedMotion: 'reduce' });
    try {
      assert.ok(parseFloat(await style('#j-anim', 'animation-duration')) < 0.001);
      assert.equal(await style('#j-anim', 'animation-iteration-count'), '1');
      assert.ok(parseFloat(await style('#j-btn', 'transition-duration')) < 0.001);
      assert.equal(await style('#spinner', 'animation-duration'), '0.8s');
      assert.equal(await style('#spinner', 'animation-iteration-count'), 'infinite');
    } finally {
      await page.emulateMedia({ reducedMotion: 'no-preference' });
    }
    assert.equal(await style('#j-anim', 'animation-duration'), '0.66s');
  });
});

describe('floater components', () => {
  test('collapsed pill: size, report-mode spacing and the recording glow', async () => {
    const rows = [
      ['#pill', 'height', '52px'],
      ['#pill', 'padding', '0px 18px 0px 7px'],
      ['#pill', 'gap', '10px'],
      ['#pill-btn', 'height', '40px'],
      ['#pill-report', 'padding', '0px 6px 0px 11px'],
      ['#pill-report', 'gap', '8px'],
      ['#pill-report-btn', 'height', '36px'],
    ];
    for (const [sel, prop, want] of rows) assert.equal(await style(sel, prop), want, `${sel} ${prop}`);

    const glow = await style('#pill-rec', 'box-shadow');
    assert.match(glow, /rgba\(97, 139, 249, 0\.45\) 0px 0px 38px -8px/);
    assert.equal(await style('#pill-rec', 'border-top-color'), await style('#probe-green', 'color'));
    assert.doesNotMatch(await style('#pill', 'box-shadow'), /97, 139, 249/);
  });

  test("the report panel's frame draws the two outer shadows the panel's glass had, at 1x and 2x, at rest and scaled in", async () => {
    await atBothScales(async (p, scale) => {
      // Side by side on a light ground: the panel in its frame, and a box of its size and border
      // with the shadows as the glass rule drew them; both without their glass fill.
      const size = await p.evaluate(() => {
        const frame = document.createElement('div');
        frame.id = 'shadow-frame';
        frame.className = 'report-mode-frame';
        frame.innerHTML = '<div class="report-mode-panel" style="background: none; box-shadow: none; backdrop-filter: none"></div>';
        const old = document.createElement('div');
        old.id = 'shadow-old';
        const ground = document.createElement('div');
        ground.id = 'shadow-ground';
        ground.style.cssText = 'position: fixed; inset: 0; z-index: 1000; background: #e9ecf1';
        frame.style.cssText = 'position: absolute; left: 120px; top: 100px';
        ground.append(frame, old);
        document.body.append(ground);
        const { width, height } = frame.getBoundingClientRect();
        old.style.cssText = `position: absolute; left: ${width + 360}px; top: 100px; width: ${width}px; height: ${height}px;
          box-sizing: border-box; border: 1px solid var(--quor-line-2); border-radius: 18px; transform-origin: bottom center;
          box-shadow: 0 30px 80px -20px rgba(0, 0, 0, 0.8), 0 8px 28px -12px rgba(0, 0, 0, 0.6)`;
        return { width, height };
      });
      await p.evaluate(() => Promise.all([...document.images].map((i) => i.decode?.().catch(() => {}))));
      await p.waitForTimeout(100);
      const clip = (left) => ({ x: left - 110, y: 100 - 80, width: size.width + 220, height: size.height + 220 });
      for (const transform of ['none', 'translateY(8%) scale(0.75)']) {
        await p.evaluate((t) => {
          for (const id of ['shadow-frame', 'shadow-old']) document.getElementById(id).style.transform = t;
        }, transform);
        // Scaled, the image is resampled: a row of pixels along the slices' joins and the box's
        // edge may differ, never more.
        const [most, share] = transform === 'none' ? [10, 0.001] : [40, 0.005];
        // On a loaded machine the frame's slices may paint a few frames late: compare again
        // until they have, for a while.
        let max = 0;
        let off = 1;
        for (let tries = 0; tries < 30 && !(max <= most && off < share); tries++) {
          if (tries > 0) await p.waitForTimeout(100);
          const framed = await p.screenshot({ clip: clip(120) });
          const boxed = await p.screenshot({ clip: clip(size.width + 360) });
          ({ max, off } = difference(framed, boxed));
        }
        assert.ok(max <= most && off < share, `${scale}x, ${transform}: ${(off * 100).toFixed(2)} % of pixels off by more than 3 levels, at most ${max}`);
      }
      await p.evaluate(() => document.getElementById('shadow-ground').remove());
    });
  });

  test("the report panel's top highlight looks as the glass's inset shadow did, at 1x and 2x, at rest and scaled in", async () => {
    await atBothScales(async (p, scale) => {
      // On black, where the highlight shows most: the panel in its frame (outer shadows left
      // out), and a box of its size and border with the inset shadow as the glass rule drew it.
      const size = await p.evaluate(() => {
        const ground = document.createElement('div');
        ground.id = 'highlight-ground';
        ground.style.cssText = 'position: fixed; inset: 0; z-index: 1000; background: #000';
        ground.innerHTML = `<style>#highlight-frame::before { display: none; }</style>
          <div id="highlight-frame" class="report-mode-frame" style="position: absolute; left: 120px; top: 100px">
            <div class="report-mode-panel" style="background: none; backdrop-filter: none"></div>
          </div>
          <div id="highlight-old"></div>`;
        document.body.append(ground);
        const { width, height } = document.getElementById('highlight-frame').getBoundingClientRect();
        document.getElementById('highlight-old').style.cssText = `position: absolute; left: ${width + 360}px; top: 100px;
          width: ${width}px; height: ${height}px; box-sizing: border-box; border: 1px solid var(--quor-line-2);
          border-radius: 18px; transform-origin: bottom center; box-shadow: inset 0 1px 0 rgba(255, 255, 255, 0.05)`;
        return { width, height };
      });
      // Both drawn, on a loaded machine too, before the first screenshot.
      await p.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      await p.waitForTimeout(100);
      const clip = (left) => ({ x: left - 10, y: 90, width: size.width + 20, height: size.height + 20 });
      for (const transform of ['none', 'translateY(8%) scale(0.75)']) {
        await p.evaluate((t) => {
          for (const id of ['highlight-frame', 'highlight-old']) document.getElementById(id).style.transform = t;
        }, transform);
        const { max, off } = difference(await p.screenshot({ clip: clip(120) }), await p.screenshot({ clip: clip(size.width + 360) }));
        // The border's inner curve is an ellipse where the shadow's is the circle moved down a
        // pixel: along the top corners a few pixels differ, never by the highlight's whole
        // strength (13 levels on black); a highlight row lost or doubled fails both bounds.
        assert.ok(max <= 12 && off < 0.0002, `${scale}x, ${transform}: ${(off * 100).toFixed(3)} % of pixels off by more than 3 levels, at most ${max}`);
      }
      await p.evaluate(() => document.getElementById('highlight-ground').remove());
    });
  });

  test('a red flag line shows a red tint, a red left bar and a red dot at its right end', async () => {
    assert.equal(await style('#flag-red', 'background-color'), await style('#probe-red', 'background-color'));
    assert.equal(await style('#flag-red', 'border-left-color'), await style('#probe-red', 'color'));
    assert.equal(await style('#flag-red', 'border-left-width'), '2px');
    assert.equal(await style('#flag-red', 'background-color', '::after'), await style('#probe-red', 'color'));
    assert.equal(await style('#flag-red', 'width', '::after'), '6px');
    assert.equal(await style('#flag-red', 'right', '::after'), '7px');
    assert.equal(await style('#flag-red', 'cursor'), 'help');
  });

  test('a flagged table row is tinted with a bar on the left and its dot in the last cell', async () => {
    assert.equal(await style('#flag-row', 'background-color'), await style('#probe-red', 'background-color'));
    assert.equal(await style('#flag-row', 'border-left-color'), await style('#probe-red', 'color'));
    assert.equal(await style('#flag-row', 'border-left-width'), '2px');
    assert.equal(await style('#flag-row-last', 'background-color', '::after'), await style('#probe-red', 'color'));
    assert.equal(await style('#flag-row-last', 'width', '::after'), '6px');
  });

  test("the template chip's menu is a glass card over the report: search field, plain rows, faint modality and empty line", async () => {
    const opaque = (c) => c !== 'rgba(0, 0, 0, 0)' && c !== 'transparent';
    assert.ok(opaque(await style('#tpl-menu', 'background-color')), await style('#tpl-menu', 'background-color'));
    assert.notEqual(await style('#tpl-menu', 'box-shadow'), 'none');
    assert.equal(await style('#tpl-menu', 'border-top-left-radius'), '12px');
    assert.equal(await style('#tpl-menu', 'border-top-width'), '1px');
    assert.equal(await style('#tpl-search', 'height'), '36px');
    assert.equal(await style('#tpl-row', 'background-color'), 'rgba(0, 0, 0, 0)');
    assert.equal(await style('#tpl-row', 'color'), await style('#report-panel', 'color'));
    assert.equal(await style('#tpl-row', 'font-size'), '12px');
    assert.equal(await style('#tpl-mod', 'font-size'), '11px');
    assert.equal(await style('#tpl-empty', 'color'), await style('#tpl-mod', 'color'));
  });

  test('dark theme turns the light report views; the floater panel looks the same', async () => {
    const panelLook = () =>
      Promise.all([
        style('#panel', 'background-color'),
        style('#report-panel', 'color'),
        style('#report-panel-header', 'color'),
        style('#report-panel', 'font-size'),
      ]);
    await setDark(false);
    const light = await panelLook();
    assert.equal(await style('#report-light', 'color'), 'rgb(51, 65, 85)');
    assert.equal(await style('#changed', 'border-left-color'), 'rgb(34, 197, 94)');
    await setDark(true);
    try {
      assert.equal(await style('#report-light', 'color'), 'rgb(226, 232, 240)');
      assert.equal(await style('#report-light-header', 'color'), 'rgb(148, 163, 184)');
      assert.equal(await style('#changed', 'border-left-color'), 'rgb(74, 222, 128)');
      assert.deepEqual(await panelLook(), light);
      assert.equal(light[1], 'rgb(237, 238, 244)');
    } finally {
      await setDark(false);
    }
  });

  test('a dock anchored at the window centre is centred in the window', async () => {
    const { box, vw, vh } = await page.evaluate(() => {
      const r = document.getElementById('dock').getBoundingClientRect();
      return { box: { x: r.x + r.width / 2, y: r.y + r.height / 2 }, vw: innerWidth, vh: innerHeight };
    });
    assert.ok(Math.abs(box.x - vw / 2) < 1 && Math.abs(box.y - vh / 2) < 1, JSON.stringify({ box, vw, vh }));
  });

  test('the bubble shows its placeholder only while empty, not recording and not focused', async () => {
    const placeholder = () => style('#bubble', 'content', '::before');
    assert.equal(await placeholder(), '"Speak or type to dictate…"');
    await page.evaluate(() => (document.getElementById('bubble').dataset.recording = 'true'));
    assert.equal(await placeholder(), 'none');
    await page.evaluate(() => {
      const b = document.getElementById('bubble');
      b.dataset.recording = 'false';
      b.focus();
    });
    assert.equal(await placeholder(), 'none');
    await page.evaluate(() => document.getElementById('bubble').blur());
    assert.equal(await placeholder(), '"Speak or type to dictate…"');
  });
});

test('no request left 127.0.0.1 while the fixture loaded', () => {
  assert.ok(browser.requests.length > 0);
  assert.deepEqual(offLoopback(browser.requests), []);
});
