// The sign-in screen's backdrop in the built app: it looks as five blurred, drifting colour
// patches under a blurred card do, while it moves by transform alone, draws no filter, rests while
// the window is hidden or unfocused, comes to rest a few seconds after it shows or at the first key,
// and leaves nothing running once the page goes.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { appStorage, openAppPage, setUpApp } from './fixtures/app/harness.mjs';
import { launchBrowser } from './harness.mjs';
import { seedUsers } from '../../standin/seed.mjs';
import { difference } from './fixtures/png.mjs';

const [radiologist] = seedUsers;
const stored = (theme) => ({ 'app-storage': appStorage({ onboardingCompleted: true, theme }), quor_has_account: '1' });

let env;
// A browser of its own for the pages on the page clock (the backdrop comes to rest on a timer);
// the screenshots keep real time in the other. The clock stands still while the page loads, which
// on a loaded machine can take longer than the motion lasts.
let clocked;
before(async () => {
  env = await setUpApp();
  clocked = await launchBrowser();
});
after(async () => {
  await clocked?.close();
  await env?.stop();
});
const openClocked = async (s, path, opts) => {
  const page = await openAppPage(clocked.context, s.origin + path, { clock: 'paused', ...opts });
  await page.waitForSelector('#login-email');
  return page;
};

const freeze = (page, ms) =>
  page.evaluate((t) => {
    for (const a of document.getAnimations()) {
      a.pause();
      a.currentTime = t;
    }
  }, ms);

// The backdrop as it used to be drawn: a blurred radial gradient per patch, moved by top, left
// and scale, and the card blurring what lies behind it.
function drawWithFilters(dark) {
  const patches = [
    [350, 0.3, 0.2, '#ef4444', '#ec4899', 18, [[0, -5, -5, 1], [25, 20, 60, 1.1], [50, 60, 30, 0.9], [75, 10, 80, 1.05]]],
    [300, 0.25, 0.15, '#ec4899', '#d946ef', 22, [[0, 70, 80, 1], [25, 30, 10, 1.15], [50, 5, 50, 0.85], [75, 50, 70, 1.1]]],
    [400, 0.25, 0.15, '#a855f7', 'rgb(139, 92, 246)', 20, [[0, 40, 50, 1], [20, 10, 20, 1.1], [40, 60, 70, 0.9], [60, 80, 10, 1.05], [80, 20, 80, 0.95]]],
    [350, 0.25, 0.15, '#6366f1', '#3b82f6', 24, [[0, 80, 10, 1], [25, 50, 80, 0.9], [50, 10, 40, 1.1], [75, 60, 5, 0.95]]],
    [250, 0.2, 0.1, '#f97316', '#ef4444', 16, [[0, 20, 90, 1], [33, 70, 20, 1.2], [66, 30, 50, 0.85]]],
  ];
  const page = document.querySelector('[data-page=auth]');
  const style = document.createElement('style');
  style.textContent = patches
    .map(([, , , , , , stops], i) => {
      const frames = [...stops, [100, ...stops[0].slice(1)]]
        .map(([at, top, left, scale]) => `${at}% { top: ${top}%; left: ${left}%; transform: scale(${scale}); }`)
        .join(' ');
      return `@keyframes filtered${i} { ${frames} }`;
    })
    .join('\n');
  page.prepend(style);
  document.querySelector('[data-backdrop]').style.display = 'none';
  const grid = document.querySelector('[data-backdrop]').nextElementSibling;
  patches.forEach(([size, light, darkOpacity, from, mid, secs], i) => {
    const el = document.createElement('div');
    el.style.cssText = `position: absolute; pointer-events: none; border-radius: 9999px; filter: blur(64px);
      width: ${size}px; height: ${size}px; opacity: ${dark ? darkOpacity : light};
      background: radial-gradient(circle, ${from} 0%, ${mid} 50%, transparent 70%);
      animation: filtered${i} ${secs}s ease-in-out infinite;`;
    grid.before(el);
  });
  page.querySelector('.z-10').style.backdropFilter = 'blur(24px)';
}

for (const theme of ['light', 'dark']) {
  test(`in the ${theme} theme the sign-in page looks as its blurred patches and card did`, async () => {
    const s = await env.session();
    const page = await s.open('/auth', { storage: stored(theme) });
    await page.waitForSelector('#login-email');
    const times = [0, 4000, 9000, 15000];
    const cheap = [];
    for (const t of times) {
      await freeze(page, t);
      cheap.push(await page.screenshot());
    }
    await page.evaluate(drawWithFilters, theme === 'dark');
    for (const [i, t] of times.entries()) {
      await freeze(page, t);
      const { max, off } = difference(cheap[i], await page.screenshot());
      // The 8-bit rounding of gradient stops and the browser's own approximation of the blur stay
      // within a few levels; a patch 1 % out of place already puts more pixels further off.
      assert.ok(max <= 6 && off < 0.003, `at ${t} ms: ${(off * 100).toFixed(2)} % of pixels off by more than 3 levels, at most ${max}`);
    }
    await page.close();
  });
}

test('the backdrop moves by transform only, draws no filter, rests while unseen and ends with the page', async () => {
  const s = await env.session();
  const page = await openClocked(s, '/auth', { storage: stored('light') });

  const look = await page.evaluate(() => {
    const backdrop = document.getAnimations().filter((a) => /^bubble\d$/.test(a.animationName));
    return {
      names: backdrop.map((a) => a.animationName).sort(),
      properties: [...new Set(backdrop.flatMap((a) => a.effect.getKeyframes().flatMap((k) => Object.keys(k))))]
        .filter((k) => !['offset', 'computedOffset', 'easing', 'composite'].includes(k)),
      filtered: [...document.querySelectorAll('*')].filter((el) => {
        const cs = getComputedStyle(el);
        return cs.filter !== 'none' || cs.backdropFilter !== 'none';
      }).length,
    };
  });
  assert.deepEqual(look, { names: ['bubble1', 'bubble2', 'bubble3', 'bubble4', 'bubble5'], properties: ['transform'], filtered: 0 });

  const states = () => page.evaluate(() => [...new Set(document.getAnimations().map((a) => a.playState))].join());
  assert.equal(await states(), 'running');
  // The window loses the focus, comes back, is hidden, is shown again.
  const steps = [
    [{ focus: false, visible: 'visible', event: 'blur' }, 'paused'],
    [{ focus: true, visible: 'visible', event: 'focus' }, 'running'],
    [{ focus: true, visible: 'hidden', event: 'visibilitychange' }, 'paused'],
    [{ focus: true, visible: 'visible', event: 'visibilitychange' }, 'running'],
  ];
  for (const [state, expected] of steps) {
    await page.evaluate(({ focus, visible, event }) => {
      document.hasFocus = () => focus;
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => visible });
      (event === 'visibilitychange' ? document : window).dispatchEvent(new Event(event));
    }, state);
    await page.waitForFunction((e) => [...new Set(document.getAnimations().map((a) => a.playState))].join() === e, expected);
  }

  // The logo comes from the rendition for its size, not the full-size image.
  const logo = await page.evaluate(() => {
    const img = document.querySelector('[data-page=auth] img');
    return { src: img.getAttribute('src'), current: new URL(img.currentSrc).pathname, width: img.naturalWidth };
  });
  assert.deepEqual(logo, { src: '/assets/logo.png', current: '/assets/logo-40.png', width: 102 });

  await page.clock.resume();
  await page.fill('#login-email', radiologist.email);
  await page.fill('#login-password', radiologist.password);
  await page.click('button[type=submit]');
  await page.waitForSelector('[data-page=main-workspace]');
  const left = await page.evaluate(() => ({
    backdrop: document.querySelectorAll('[data-backdrop]').length,
    animations: document.getAnimations().filter((a) => /^bubble\d$/.test(a.animationName)).length,
    keyframes: [...document.styleSheets].some((sheet) => [...sheet.cssRules].some((r) => /^bubble\d$/.test(r.name ?? ''))),
  }));
  assert.deepEqual(left, { backdrop: 0, animations: 0, keyframes: false });
  await page.close();
});

test('the backdrop comes to rest a few seconds after it shows, or at the first key, and stays as it was', async () => {
  const s = await env.session();
  const state = (page) =>
    page.evaluate(() => ({
      backdrop: document.querySelector('[data-backdrop]').dataset.backdrop,
      plays: [...new Set(document.getAnimations().filter((a) => /^bubble\d$/.test(a.animationName)).map((a) => a.playState))].join(),
    }));
  const moving = { backdrop: 'running', plays: 'running' };
  const resting = { backdrop: 'paused', plays: 'paused' };
  const rested = (page) => page.waitForFunction(() => document.querySelector('[data-backdrop]').dataset.backdrop === 'paused');

  const idle = await openClocked(s, '/auth', { storage: stored('dark') });
  assert.deepEqual(await state(idle), moving);
  // The backdrop showed at most that long ago, and no earlier than the clock's start.
  const loaded = await idle.evaluate(() => performance.now());
  if (loaded < 4000) {
    await idle.clock.runFor(4000 - loaded);
    assert.deepEqual(await state(idle), moving);
  }
  await idle.clock.runFor(loaded + 5500 - Math.max(loaded, 4000));
  await rested(idle);
  assert.deepEqual(await state(idle), resting);
  // At rest it keeps the frame it reached instead of jumping back.
  // A pause takes hold at the next frame; until then the time still runs.
  const frames = () =>
    idle.evaluate(async () => {
      const all = document.getAnimations();
      await Promise.all(all.map((a) => a.ready));
      return all.map((a) => Math.round(a.currentTime));
    });
  const still = await frames();
  assert.ok(still.every((t) => t > 0), `frames ${still}`);
  await new Promise((r) => setTimeout(r, 300));
  assert.deepEqual(await frames(), still);
  await idle.close();

  const typed = await openClocked(s, '/auth', { storage: stored('dark') });
  assert.deepEqual(await state(typed), moving);
  await typed.focus('#login-email');
  await typed.keyboard.type('r');
  await rested(typed);
  assert.deepEqual(await state(typed), resting);
  assert.equal(await typed.inputValue('#login-email'), 'r');
  await typed.close();
});
